#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "browser_session.h"
#include "common/clock.h"
#include "platform/in_app_browser.h"
#include "webview2_api.h"
#include "webview2_controller.h"

namespace orvel::plugins::webview2 {

// The browser window on WebView2. open() makes the "InAppBrowser" window,
// hidden, as a direct child of the engine view; creates the environment
// (its user data folder under the per-user data folder) and the controller
// in it; applies the web view's settings, registers every event handler
// and the DevTools protocol receivers and injects the document-creation
// scripts; then tells the core (browserCreated), runs the options'
// beforeFirstNavigation and only then issues the first navigation. open()
// ends when that navigation was issued and throws when any step failed.
//
// Progress: WebView2 reports none. A main-frame navigation's start is 10%,
// its content loading (the new document committed) 40%, its DOM content
// loaded 70% and its completion 100%.
//
// Console messages: WebView2 has no console event; they come from the
// DevTools protocol (Runtime.consoleAPICalled, Runtime.exceptionThrown),
// enabled when the core listens to them.
//
// Thread: UI thread, in a single-threaded apartment. Ownership: owns the
// session (window and WebView2 objects) until close(), the browser
// process's end or destruction, whichever comes first; the API and the
// clock are borrowed and outlive it. Creation still pending at close or
// destruction is abandoned: its completions release what they bring.
class WebView2Browser : public platform::InAppBrowser {
 public:
  struct Environment {
    WebView2Api* api = nullptr;
    Clock* clock = nullptr;
    // The engine view's window at the moment of open(); null when it has none.
    std::function<HWND()> parentWindow;
    QString userDataFolder;
  };

  WebView2Browser(Environment environment, platform::BrowserEvents events,
                  platform::BrowserOptions options);
  ~WebView2Browser() override;

  QCoro::Task<> open(platform::UrlRequest request, platform::BrowserSettings settings) override;
  bool isOpen() const override { return m_session != nullptr; }
  QCoro::Task<> setSettings(platform::BrowserSettings settings) override;
  QCoro::Task<> close() override;
  platform::WebViewController* controller() override;

 private:
  QCoro::Task<ComPtr<ICoreWebView2Environment>> createEnvironment(
      std::shared_ptr<BrowserSession> session);
  QCoro::Task<ComPtr<ICoreWebView2Controller>> createController(
      std::shared_ptr<BrowserSession> session);
  QCoro::Task<> addScript(std::shared_ptr<BrowserSession> session, QString source);
  void applyWebViewSettings(BrowserSession& session);
  void registerEvents(BrowserSession& session);
  void listenToConsole(BrowserSession& session);
  void teardown();

  // Event handlers, each for the session that registered it.
  void onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args, bool mainFrame);
  void onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  void onContentLoading(ICoreWebView2ContentLoadingEventArgs* args);
  void onDomContentLoaded(ICoreWebView2DOMContentLoadedEventArgs* args);
  void onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  void onTitleChanged();
  void onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
  void onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void onFullScreenChanged();
  void onWebResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void setProgress(int progress);

  Environment m_environment;
  platform::BrowserEvents m_events;
  platform::BrowserOptions m_options;
  std::shared_ptr<BrowserSession> m_session;
  WebView2Controller m_controller;
  bool m_opened = false;
};

}  // namespace orvel::plugins::webview2
