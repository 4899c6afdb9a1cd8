#include "host_channel.h"

#include "standard_codec.h"

namespace orvel::host {

using codec::EncodableValue;

HostChannel::HostChannel(OrvelMessengerRef messenger, Hooks hooks, QObject* parent)
    : QObject(parent), m_messenger(messenger), m_hooks(std::move(hooks)) {
  OrvelMessengerSetCallback(m_messenger, kName, &HostChannel::onMessage, this);
}

HostChannel::~HostChannel() { OrvelMessengerSetCallback(m_messenger, kName, nullptr, nullptr); }

void HostChannel::onMessage(OrvelMessengerRef messenger, const char*, const uint8_t* message,
                            size_t size, const OrvelMessageResponseHandle* response, void* self) {
  const auto answer = static_cast<HostChannel*>(self)->handle(message, size);
  OrvelMessengerSendResponse(messenger, response, answer.empty() ? nullptr : answer.data(),
                             answer.size());
}

std::vector<uint8_t> HostChannel::handle(const uint8_t* message, size_t size) {
  const auto call = codec::decodeMethodCall(message, size);
  if (!call) return {};
  // Names are compared exactly: case and trailing spaces count.
  if (call->method == "enterVideoFullscreen") {
    if (m_hooks.enterVideoFullscreen) m_hooks.enterVideoFullscreen();
    return codec::encodeSuccessEnvelope(EncodableValue());
  }
  if (call->method == "exitVideoFullscreen") {
    if (m_hooks.exitVideoFullscreen) m_hooks.exitVideoFullscreen();
    return codec::encodeSuccessEnvelope(EncodableValue());
  }
  if (call->method == "configureNativeWebViewHost") {
    QWidget* view = m_hooks.engineView ? m_hooks.engineView() : nullptr;
    return codec::encodeSuccessEnvelope(EncodableValue(configureNativeWebViewHost(view)));
  }
  if (call->method == "isWindowMinimized") {
    const bool minimized = m_hooks.isWindowMinimized && m_hooks.isWindowMinimized();
    return codec::encodeSuccessEnvelope(EncodableValue(minimized));
  }
  return {};
}

bool HostChannel::configureNativeWebViewHost(QWidget* view) {
  if (view == nullptr) return false;
  for (QObject* child : view->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || qstrcmp(widget->metaObject()->className(), "InAppBrowser") != 0) continue;
    // A borderless child of the view covering its area from (0, 0).
    widget->setWindowFlags(Qt::Widget);
    widget->setGeometry(view->rect());
    widget->raise();
    return true;
  }
  return false;
}

void HostChannel::sendWindowMinimized(bool minimized) {
  send(minimized ? "onWindowMinimized" : "onWindowRestored");
}

void HostChannel::sendReloadRequest() { send("reloadWebView"); }

void HostChannel::send(const std::string& method) {
  const auto bytes = codec::encodeMethodCall({method, EncodableValue()});
  OrvelMessengerSend(m_messenger, kName, bytes.data(), bytes.size());
}

}  // namespace orvel::host
