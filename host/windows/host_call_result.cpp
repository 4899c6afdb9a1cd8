#include "host_call_result.h"

#include <vector>

namespace orvel::host {

HostCallResult::HostCallResult(OrvelMessengerRef messenger,
                               const OrvelMessageResponseHandle* handle)
    : m_messenger(messenger), m_handle(handle) {}

HostCallResult::~HostCallResult() { NotImplemented(); }

void HostCallResult::Success(const codec::EncodableValue& value) {
  const std::vector<uint8_t> envelope = codec::encodeSuccessEnvelope(value);
  send(envelope.data(), envelope.size());
}

void HostCallResult::Error(const std::string& code, const std::string& message) {
  const std::vector<uint8_t> envelope = codec::encodeErrorEnvelope(code, message);
  send(envelope.data(), envelope.size());
}

void HostCallResult::NotImplemented() { send(nullptr, 0); }

void HostCallResult::send(const uint8_t* data, size_t size) {
  if (m_handle == nullptr) return;
  const OrvelMessageResponseHandle* handle = m_handle;
  m_handle = nullptr;
  OrvelMessengerSendResponse(m_messenger, handle, data, size);
}

}  // namespace orvel::host
