#include "webview2_factory.h"

#include "webview2_browser.h"
#include "wide_string.h"

namespace orvel::plugins::webview2 {

WebView2BrowserFactory::WebView2BrowserFactory(std::unique_ptr<WebView2Api> api, Clock& clock,
                                               std::function<HWND()> parentWindow,
                                               std::function<QString()> userDataFolder)
    : m_api(std::move(api)),
      m_clock(clock),
      m_parentWindow(std::move(parentWindow)),
      m_userDataFolder(std::move(userDataFolder)) {}

std::unique_ptr<platform::InAppBrowser> WebView2BrowserFactory::create(
    platform::BrowserEvents events, platform::BrowserOptions options) {
  WebView2Browser::Environment environment;
  environment.api = m_api.get();
  environment.clock = &m_clock;
  environment.parentWindow = m_parentWindow;
  environment.userDataFolder = m_userDataFolder ? m_userDataFolder() : QString();
  return std::make_unique<WebView2Browser>(std::move(environment), std::move(events),
                                           std::move(options));
}

QCoro::Task<std::optional<QString>> WebView2BrowserFactory::getAvailableBrowserVersion() {
  LPWSTR version = nullptr;
  const HRESULT result = m_api->availableBrowserVersion(&version);
  const QString text = takeCoTaskString(version);
  if (FAILED(result) || text.isEmpty()) co_return std::nullopt;
  co_return text;
}

}  // namespace orvel::plugins::webview2
