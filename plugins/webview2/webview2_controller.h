#pragma once

#include <memory>

#include "browser_session.h"
#include "platform/in_app_browser.h"

namespace orvel::plugins::webview2 {

// The controller of an open WebView2Browser, on ICoreWebView2. It outlives
// the session it is attached to: once the browser is closed every call
// throws "The browser window is closed." (getUrl and canGoBack answer
// empty and false).
//
// Thread: UI thread. Ownership: owned by the browser; shares its session.
class WebView2Controller : public platform::WebViewController {
 public:
  void attach(std::weak_ptr<BrowserSession> session) { m_session = std::move(session); }

  QUrl getUrl() const override;
  QCoro::Task<> loadUrl(platform::UrlRequest request) override;
  QCoro::Task<> reload() override;
  bool canGoBack() const override;
  QCoro::Task<> goBack() override;
  // WebView2 suspends only a hidden web view: hidden first, then
  // TrySuspend; resume is Resume, then shown again unless the browser's
  // settings hide it.
  QCoro::Task<> pause() override;
  QCoro::Task<> resume() override;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override;
  void addJavaScriptHandler(const QString& name, platform::JavaScriptHandler handler) override;
  void addEncodedJavaScriptHandler(const QString& name,
                                   platform::EncodedJavaScriptHandler handler) override;
  QCoro::Task<> stopLoading() override;
  QCoro::Task<int> getProgress() override;
  QCoro::Task<QJsonValue> callDevToolsProtocolMethod(QString method,
                                                     QJsonObject parameters) override;
  QCoro::Task<> addDevToolsProtocolEventListener(QString event,
                                                 platform::DevToolsEventListener listener) override;

  // Navigates at once (no question to the core): a GET without body or
  // headers with Navigate, anything else with NavigateWithWebResourceRequest.
  static void navigate(BrowserSession& session, const platform::UrlRequest& request);

 private:
  std::shared_ptr<BrowserSession> session() const;

  std::weak_ptr<BrowserSession> m_session;
};

}  // namespace orvel::plugins::webview2
