#include "home/engine_method_channel.h"

#include "common/async.h"
#include "common/promise.h"

namespace orvel {

using codec::EncodableValue;

EngineMethodChannel::EngineMethodChannel(OrvelMessengerRef messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {}

EngineMethodChannel::~EngineMethodChannel() {
  *m_alive = false;
  if (m_handler) OrvelMessengerSetCallback(m_messenger, m_name.c_str(), nullptr, nullptr);
  for (const auto& pending : m_queue) {
    OrvelMessengerSendResponse(m_messenger, pending.response, nullptr, 0);
  }
}

QCoro::Task<EncodableValue> EngineMethodChannel::invokeMethod(std::string method,
                                                              EncodableValue arguments) {
  const auto bytes = codec::encodeMethodCall({std::move(method), std::move(arguments)});
  using Reply = std::optional<std::vector<uint8_t>>;
  auto* promise = new Promise<Reply>();
  auto reply = [](const uint8_t* data, size_t size, void* user) {
    auto* p = static_cast<Promise<Reply>*>(user);
    p->resolve(data ? Reply(std::vector<uint8_t>(data, data + size)) : Reply());
  };
  Promise<Reply> waiting = *promise;  // shares the state
  if (!OrvelMessengerSendWithReply(m_messenger, m_name.c_str(), bytes.data(), bytes.size(), reply,
                                   promise)) {
    delete promise;
    throw platform::MissingPluginException("The host channel is not available.");
  }
  const Reply answer = co_await waiting.future();
  delete promise;
  if (!answer || answer->empty()) {
    throw platform::MissingPluginException("No implementation found on channel " + m_name);
  }
  const auto envelope = codec::decodeEnvelope(answer->data(), answer->size());
  if (!envelope) throw platform::PlatformException("invalid-answer", "The answer could not be decoded.");
  if (!envelope->success) throw platform::PlatformException(envelope->errorCode, envelope->errorMessage);
  co_return envelope->value;
}

void EngineMethodChannel::setMethodCallHandler(Handler handler) {
  m_handler = std::move(handler);
  OrvelMessengerSetCallback(m_messenger, m_name.c_str(), m_handler ? &EngineMethodChannel::onMessage : nullptr,
                            m_handler ? this : nullptr);
}

void EngineMethodChannel::onMessage(OrvelMessengerRef, const char*, const uint8_t* message,
                                    size_t size, const OrvelMessageResponseHandle* response,
                                    void* self) {
  auto* channel = static_cast<EngineMethodChannel*>(self);
  channel->m_queue.push_back({std::vector<uint8_t>(message, message + size), response});
  if (!channel->m_draining) spawn(channel->drain());
}

QCoro::Task<> EngineMethodChannel::drain() {
  m_draining = true;
  auto alive = m_alive;
  while (*alive && !m_queue.empty()) {
    Incoming next = m_queue.front();
    m_queue.pop_front();
    std::vector<uint8_t> answer;
    const auto call = codec::decodeMethodCall(next.message.data(), next.message.size());
    if (call && m_handler) {
      auto handler = m_handler;
      try {
        const auto value = co_await handler(*call);
        if (value) answer = codec::encodeSuccessEnvelope(*value);
      } catch (...) {
        answer = codec::encodeErrorEnvelope("error", errorText(std::current_exception()).toStdString());
      }
    }
    if (!*alive) co_return;
    OrvelMessengerSendResponse(m_messenger, next.response, answer.empty() ? nullptr : answer.data(),
                               answer.size());
  }
  m_draining = false;
}

}  // namespace orvel
