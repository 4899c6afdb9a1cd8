#include "startup_watchdog.h"

#include "common/startup_diagnostics.h"

namespace orvel {

void StartupWatchdog::startWebViewStartupTimeout(std::chrono::milliseconds limit) {
  m_startupTimer = m_context.clock->start(limit, [this] { onStartupTimeout(); });
}

void StartupWatchdog::onStartupTimeout() {
  if (!m_context.isActive() || firstNavigationCompleted) return;
  StartupDiagnostics::log(QStringLiteral("WebView startup timed out before its first navigation completed."));
}

void StartupWatchdog::scheduleBlankWebPageCheck(const QUrl& url) {
  m_blankPageTimer = m_context.clock->start(kBlankPageDelay, [this, url] {
    if (!m_context.isActive()) return;
    // The content probe of the page arrives with the web view health checks.
    (void)url;
  });
}

}  // namespace orvel
