#include "webview2_plugin.h"

#include <QStandardPaths>

#include "common/async.h"
#include "webview2_factory.h"

extern "C" void OrvelWebView2PluginRegisterWithRegistrar(OrvelPluginRegistrarRef registrar) {
  using namespace orvel::plugins::webview2;
  // The clock lives as long as the process, past every browser.
  static orvel::SystemClock clock;
  // The plug-in's own tasks nobody awaits (late navigation decisions, page
  // handler calls): what they throw is printed, never lost silently. The
  // plug-in is linked into orvel.exe, so this is not the core's hook.
  orvel::setDetachedErrorReporter([](std::exception_ptr error) {
    qWarning("In-app browser task failed: %s", qPrintable(orvel::errorText(error)));
  });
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
