#pragma once

#include <QPointer>

#include "dev_tools_channel.h"
#include "platform/in_app_browser.h"

class QWebEngineView;

namespace orvel::plugins {

class BrowserPage;
class DevToolsChannel;
class HostBridge;

// The controller of an open QtInAppBrowser. Thread: UI thread. Borrows the
// page and bridge, which the browser window owns; every call checks they
// still exist.
class QtWebViewController : public platform::WebViewController {
 public:
  // `devTools`: the page's DevTools channel, if it already has one.
  QtWebViewController(BrowserPage* page, HostBridge* bridge, DevToolsChannel* devTools = nullptr);

  QUrl getUrl() const override;
  QCoro::Task<> loadUrl(platform::UrlRequest request) override;
  QCoro::Task<> reload() override;
  bool canGoBack() const override;
  QCoro::Task<> goBack() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> resume() override;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override;
  void addJavaScriptHandler(const QString& name, platform::JavaScriptHandler handler) override;
  // The text goes to the page as it is (see HostBridge).
  void addEncodedJavaScriptHandler(const QString& name,
                                   platform::EncodedJavaScriptHandler handler) override;
  QCoro::Task<> stopLoading() override;
  QCoro::Task<int> getProgress() override;
  QCoro::Task<QJsonValue> callDevToolsProtocolMethod(QString method, QJsonObject parameters) override;
  QCoro::Task<> addDevToolsProtocolEventListener(QString event,
                                                 platform::DevToolsEventListener listener) override;

 private:
  BrowserPage* page() const;
  // The page's DevTools channel, made at first use.
  DevToolsChannel* devTools();
  QPointer<DevToolsChannel> m_devTools;
  QPointer<BrowserPage> m_page;
  QPointer<HostBridge> m_bridge;
};

}  // namespace orvel::plugins
