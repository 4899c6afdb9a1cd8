#pragma once

#include <functional>
#include <memory>

#include "common/clock.h"
#include "platform/in_app_browser.h"
#include "webview2_api.h"
#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// Makes WebView2 browsers over one loader API, all sharing one user data
// folder (cache and cookies kept between runs, never cleared at start).
//
// Thread: UI thread. Ownership: owns the API; the clock is borrowed and
// outlives the factory and its browsers.
class WebView2BrowserFactory : public platform::InAppBrowserFactory {
 public:
  // `parentWindow`: the engine view's window when a browser opens.
  // `userDataFolder`: called when a browser is made (the core names the
  // application, and so its data folder, once it runs).
  WebView2BrowserFactory(std::unique_ptr<WebView2Api> api, Clock& clock,
                         std::function<HWND()> parentWindow,
                         std::function<QString()> userDataFolder);

  std::unique_ptr<platform::InAppBrowser> create(platform::BrowserEvents events,
                                                 platform::BrowserOptions options) override;
  // The runtime's version from the loader; absent when there is no runtime
  // (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), no loader, or any failure.
  QCoro::Task<std::optional<QString>> getAvailableBrowserVersion() override;

 private:
  std::unique_ptr<WebView2Api> m_api;
  Clock& m_clock;
  std::function<HWND()> m_parentWindow;
  std::function<QString()> m_userDataFolder;
};

}  // namespace orvel::plugins::webview2
