// The one-shot answer to a method call that arrived on a host-side channel.
#pragma once

#include <string>

#include "orvel_engine.h"
#include "standard_codec.h"

namespace orvel::host {

// Answers exactly once: the first of Success, Error or NotImplemented sends
// the envelope, later ones do nothing, and an object dropped without an
// answer sends "not implemented" so the caller never waits forever.
// Main thread; lives no longer than the call it answers.
class HostCallResult {
 public:
  HostCallResult(OrvelMessengerRef messenger, const OrvelMessageResponseHandle* handle);
  ~HostCallResult();

  HostCallResult(const HostCallResult&) = delete;
  HostCallResult& operator=(const HostCallResult&) = delete;

  void Success(const codec::EncodableValue& value = {});
  void Error(const std::string& code, const std::string& message);
  void NotImplemented();

 private:
  void send(const uint8_t* data, size_t size);

  OrvelMessengerRef m_messenger;
  const OrvelMessageResponseHandle* m_handle;
};

}  // namespace orvel::host
