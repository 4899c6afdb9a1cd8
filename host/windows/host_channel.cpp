#include "host_channel.h"

#include <optional>
#include <utility>
#include <vector>

namespace orvel::host {

HostChannel::HostChannel(OrvelMessengerRef messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {}

HostChannel::~HostChannel() {
  if (m_handler) OrvelMessengerSetCallback(m_messenger, m_name.c_str(), nullptr, nullptr);
}

void HostChannel::SetMethodCallHandler(MethodCallHandler handler) {
  m_handler = std::move(handler);
  OrvelMessengerSetCallback(m_messenger, m_name.c_str(), m_handler ? &HostChannel::onMessage : nullptr,
                            m_handler ? this : nullptr);
}

void HostChannel::InvokeMethod(const std::string& method, const codec::EncodableValue& argument) {
  const std::vector<uint8_t> bytes = codec::encodeMethodCall({method, argument});
  OrvelMessengerSend(m_messenger, m_name.c_str(), bytes.data(), bytes.size());
}

void HostChannel::onMessage(OrvelMessengerRef messenger, const char* /*channel*/,
                            const uint8_t* message, size_t messageSize,
                            const OrvelMessageResponseHandle* responseHandle, void* userData) {
  auto* self = static_cast<HostChannel*>(userData);
  HostCallResult result(messenger, responseHandle);
  const std::optional<codec::MethodCall> call = codec::decodeMethodCall(message, messageSize);
  if (!call || !self->m_handler) return;  // result's destructor answers "not implemented"
  self->m_handler(*call, result);
}

}  // namespace orvel::host
