#pragma once

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <memory>

#include "in_app_browser_window.h"
#include "platform/in_app_browser.h"

namespace orvel::plugins {

class BrowserPage;
class DevToolsChannel;
class HostBridge;
class QtWebViewController;

// The browser window on Qt WebEngine. Opens an InAppBrowser widget, hidden,
// as a direct child of the engine view, and forwards the engine's events to
// the core's table.
//
// Thread: UI thread. Ownership: owns the window (and so the page, the web
// view and the bridge) until close() or destruction; the engine view is
// borrowed and may go away first.
class QtInAppBrowser : public QObject, public platform::InAppBrowser {
  Q_OBJECT

 public:
  QtInAppBrowser(QWidget* engineView, QWebEngineProfile* profile, platform::BrowserEvents events,
                 platform::BrowserOptions options);
  ~QtInAppBrowser() override;

  QCoro::Task<> open(platform::UrlRequest request, platform::BrowserSettings settings) override;
  bool isOpen() const override { return !m_window.isNull(); }
  QCoro::Task<> setSettings(platform::BrowserSettings settings) override;
  QCoro::Task<> close() override;
  platform::WebViewController* controller() override;

 private:
  void preparePage();
  void applySettings(const platform::BrowserSettings& settings);
  // Issues the navigation `open` was given once the core's preparation
  // (BrowserOptions::beforeFirstNavigation) has ended, unless the window was
  // closed meanwhile.
  QCoro::Task<> navigateWhenPrepared(QUrl url, QCoro::Task<> preparation);
  // Issues it now, then reports the browser created.
  void navigateFirst(const QUrl& url);
  void connectPage();
  void onLoadingChanged(const QWebEngineLoadingInfo& info);

  QPointer<QWidget> m_engineView;
  QPointer<QWebEngineProfile> m_profile;
  platform::BrowserEvents m_events;
  platform::BrowserOptions m_options;
  QPointer<::InAppBrowser> m_window;
  BrowserPage* m_page = nullptr;
  QPointer<DevToolsChannel> m_devTools;
  HostBridge* m_bridge = nullptr;
  std::unique_ptr<QtWebViewController> m_controller;
  QString m_internalMarker;
  bool m_closing = false;
};

}  // namespace orvel::plugins
