#pragma once

#include <QPointer>

#include "platform/in_app_browser.h"

class QWebEngineView;

namespace orvel::plugins {

class BrowserPage;
class HostBridge;

// The controller of an open QtInAppBrowser. Thread: UI thread. Borrows the
// page and bridge, which the browser window owns; every call checks they
// still exist.
class QtWebViewController : public platform::WebViewController {
 public:
  QtWebViewController(BrowserPage* page, HostBridge* bridge);

  QUrl getUrl() const override;
  QCoro::Task<> loadUrl(platform::UrlRequest request) override;
  QCoro::Task<> reload() override;
  bool canGoBack() const override;
  QCoro::Task<> goBack() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> resume() override;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override;
  void addJavaScriptHandler(const QString& name, platform::JavaScriptHandler handler) override;

 private:
  BrowserPage* page() const;
  QPointer<BrowserPage> m_page;
  QPointer<HostBridge> m_bridge;
};

}  // namespace orvel::plugins
