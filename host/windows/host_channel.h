// A method channel on the engine's messenger with the standard method codec,
// seen from the host: it answers the core's calls and sends notifications.
//
// Threads: main thread. Ownership: borrows the messenger, which belongs to
// the engine; the channel must go before the engine does. Destroying the
// channel removes its handler.
#pragma once

#include <functional>
#include <string>

#include "host_call_result.h"
#include "orvel_engine.h"
#include "standard_codec.h"

namespace orvel::host {

class HostChannel {
 public:
  using MethodCallHandler =
      std::function<void(const codec::MethodCall& call, HostCallResult& result)>;

  HostChannel(OrvelMessengerRef messenger, std::string name);
  ~HostChannel();

  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

  // Installs the handler; every call is answered before the handler returns
  // (a handler that does not answer leaves "not implemented"). A message that
  // does not decode as a method call is answered "not implemented".
  void SetMethodCallHandler(MethodCallHandler handler);

  // Sends method(argument) without waiting for or reading an answer.
  void InvokeMethod(const std::string& method, const codec::EncodableValue& argument = {});

  const std::string& name() const { return m_name; }

 private:
  static void onMessage(OrvelMessengerRef messenger, const char* channel, const uint8_t* message,
                        size_t messageSize, const OrvelMessageResponseHandle* responseHandle,
                        void* userData);

  OrvelMessengerRef m_messenger;
  std::string m_name;
  MethodCallHandler m_handler;
};

}  // namespace orvel::host
