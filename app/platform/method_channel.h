#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "standard_codec.h"

namespace orvel::platform {

// The peer had no handler for the channel or the method ("not implemented").
class MissingPluginException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The peer answered with an error envelope.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::string message)
      : std::runtime_error(code + ": " + message), code(std::move(code)) {}
  std::string code;
};

// A named method channel to the host program, with the standard codec.
// Thread: UI thread; the handler runs from the event loop.
class MethodChannel {
 public:
  // Answers one call: a value, or nullopt for "not implemented".
  using Handler =
      std::function<QCoro::Task<std::optional<codec::EncodableValue>>(codec::MethodCall call)>;

  virtual ~MethodChannel() = default;
  // Calls a method on the host and waits for its answer. Throws
  // MissingPluginException or PlatformException.
  virtual QCoro::Task<codec::EncodableValue> invokeMethod(std::string method,
                                                          codec::EncodableValue arguments = {}) = 0;
  // Installs the handler of the host's calls (nullptr removes it; calls then
  // go unanswered as "not implemented").
  virtual void setMethodCallHandler(Handler handler) = 0;
};

}  // namespace orvel::platform
