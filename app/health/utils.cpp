/*
 * Logs whether the browser engine runtime is installed and which version. A missing factory, a
 * missing version and an empty version are all logged as not found, and any exception from the
 * query is logged instead of leaving the coroutine.
 */
#include "health/utils.h"

#include "common/startup_diagnostics.h"

namespace orvel {

QCoro::Task<> Utils::checkWebViewVersion(platform::InAppBrowserFactory* factory) {
  try {
    StartupDiagnostics::log(QStringLiteral("Checking Microsoft Edge WebView2 runtime."));
    std::optional<QString> version;
    if (factory != nullptr) version = co_await factory->getAvailableBrowserVersion();
    if (!version || version->isEmpty()) {
      StartupDiagnostics::log(QStringLiteral("Microsoft Edge WebView2 runtime not found."));
    } else {
      StartupDiagnostics::log(QStringLiteral("Microsoft Edge WebView2 runtime found: ") + *version +
                              QStringLiteral("."));
    }
  } catch (...) {
    StartupDiagnostics::log(QStringLiteral("WebView2 runtime check failed."), std::current_exception());
  }
}

}  // namespace orvel
