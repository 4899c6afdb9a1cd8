#include "webview2_plugin.h"

#include <QStandardPaths>

#include "webview2_factory.h"

extern "C" void OrvelWebView2PluginRegisterWithRegistrar(OrvelPluginRegistrarRef registrar) {
  using namespace orvel::plugins::webview2;
  // The clock lives as long as the process, past every browser.
  static orvel::SystemClock clock;
  auto parentWindow = [registrar]() -> HWND {
    OrvelViewRef view = OrvelPluginRegistrarGetView(registrar);
    return view ? reinterpret_cast<HWND>(OrvelViewGetNativeWindow(view)) : nullptr;
  };
  auto userDataFolder = [] {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/WebView2");
  };
  // The core sees the factory through its port type.
  auto* factory = static_cast<orvel::platform::InAppBrowserFactory*>(new WebView2BrowserFactory(
      std::make_unique<LoaderApi>(), clock, parentWindow, userDataFolder));
  OrvelPluginRegistrarPublish(registrar, factory, [](void* instance) {
    delete static_cast<orvel::platform::InAppBrowserFactory*>(instance);
  });
}
