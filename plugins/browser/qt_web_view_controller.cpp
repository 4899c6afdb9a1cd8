#include "qt_web_view_controller.h"

#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineScript>

#include <stdexcept>

#include "browser_page.h"
#include "common/promise.h"
#include "host_bridge.h"

namespace orvel::plugins {

QtWebViewController::QtWebViewController(BrowserPage* page, HostBridge* bridge,
                                         DevToolsChannel* devTools)
    : m_devTools(devTools), m_page(page), m_bridge(bridge) {}

BrowserPage* QtWebViewController::page() const {
  if (!m_page) throw std::runtime_error("The browser window is closed.");
  return m_page.data();
}

QUrl QtWebViewController::getUrl() const { return m_page ? m_page->url() : QUrl(); }

QCoro::Task<> QtWebViewController::loadUrl(platform::UrlRequest request) {
  QWebEngineHttpRequest http(request.url);
  http.setMethod(request.method.toUpper() == "POST" ? QWebEngineHttpRequest::Post
                                                    : QWebEngineHttpRequest::Get);
  if (!request.body.isEmpty()) http.setPostData(request.body);
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
    http.setHeader(it.key(), it.value());
  }
  auto* p = page();
  p->allowOnce(request.url);  // the core chose this address itself
  p->load(http);
  co_return;
}

QCoro::Task<> QtWebViewController::reload() {
  auto* p = page();
  // A first navigation stopped before its document arrived leaves no page
  // to reload (the engine's reload then does nothing): it is issued again.
  const QUrl address = p->navigatingTo();
  if (p->url().isEmpty() && address.isValid()) {
    p->allowOnce(address);  // already let through once
    p->load(QWebEngineHttpRequest(address));
    co_return;
  }
  p->triggerAction(QWebEnginePage::Reload);
  co_return;
}

bool QtWebViewController::canGoBack() const {
  return m_page && m_page->history()->canGoBack();
}

QCoro::Task<> QtWebViewController::goBack() {
  page()->triggerAction(QWebEnginePage::Back);
  co_return;
}

// A visible page refuses to freeze: hide it first. Timers and media stop
// while frozen.
// Our own DevTools page counts as an attached client too: it is taken off
// while the page is frozen and put back on resume.
QCoro::Task<> QtWebViewController::pause() {
  auto* p = page();
  if (m_devTools) m_devTools->detach();
  p->setVisible(false);
  p->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
  if (p->lifecycleState() != QWebEnginePage::LifecycleState::Frozen) {
    // Refused (an attached DevTools client, for one): leave the page as it was.
    p->setVisible(true);
    if (m_devTools) m_devTools->attach();
    throw std::runtime_error("The page could not be frozen.");
  }
  co_return;
}

QCoro::Task<> QtWebViewController::resume() {
  auto* p = page();
  p->setLifecycleState(QWebEnginePage::LifecycleState::Active);
  p->setVisible(true);
  if (m_devTools) m_devTools->attach();
  co_return;
}

QCoro::Task<> QtWebViewController::stopLoading() {
  page()->triggerAction(QWebEnginePage::Stop);
  co_return;
}

QCoro::Task<int> QtWebViewController::getProgress() { co_return page()->lastProgress; }

DevToolsChannel* QtWebViewController::devTools() {
  auto* p = page();
  if (!m_devTools) m_devTools = new DevToolsChannel(p, p->profile());
  return m_devTools.data();
}

QCoro::Task<QJsonValue> QtWebViewController::callDevToolsProtocolMethod(QString method,
                                                                       QJsonObject parameters) {
  co_return co_await devTools()->call(std::move(method), std::move(parameters));
}

QCoro::Task<> QtWebViewController::addDevToolsProtocolEventListener(
    QString event, platform::DevToolsEventListener listener) {
  devTools()->addListener(event, std::move(listener));
  co_return;
}

QCoro::Task<QJsonValue> QtWebViewController::evaluateJavascript(QString source) {
  auto* p = page();
  Promise<QJsonValue> result;
  // A page that goes away before answering never calls back: its end
  // rejects the wait. The watcher lives only as long as the wait.
  QPointer<QObject> watcher = new QObject(p);
  QObject::connect(p, &QObject::destroyed, watcher.data(), [result]() mutable {
    result.reject(std::make_exception_ptr(std::runtime_error("The browser window is closed.")));
  });
  p->runJavaScript(source, QWebEngineScript::MainWorld, [result](const QVariant& value) mutable {
    result.resolve(QJsonValue::fromVariant(value));
  });
  auto value = co_await result.future();
  delete watcher.data();
  co_return value;
}

void QtWebViewController::addJavaScriptHandler(const QString& name,
                                               platform::JavaScriptHandler handler) {
  if (m_bridge) m_bridge->addHandler(name, std::move(handler));
}

void QtWebViewController::addEncodedJavaScriptHandler(const QString& name,
                                                      platform::EncodedJavaScriptHandler handler) {
  if (m_bridge) m_bridge->addEncodedHandler(name, std::move(handler));
}

}  // namespace orvel::plugins
