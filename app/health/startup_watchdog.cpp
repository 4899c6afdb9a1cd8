/*
 * Runs the start-up watchdog. A timer armed by startWebViewStartupTimeout spawns
 * handleWebViewStartupTimeout, which reads the URL, the navigation progress and a document probe
 * from the controller. It then accepts a usable page through acceptProbedPage, makes one recovery
 * try through attemptRecovery, or shows the failure screen. attemptRecovery stops loading, clears
 * caches through clearWebViewCacheForNewBuild, re-arms the start-up timer and reloads.
 * scheduleBlankWebPageCheck arms a second timer whose task checks the controller and URL captured
 * when it was scheduled. Each coroutine copies the shared alive flag and rechecks it, and the
 * page's activity, after its awaits.
 */
#include "health/startup_watchdog.h"

#include <QJsonObject>

#include "common/async.h"
#include "common/startup_diagnostics.h"
#include "health/startup_probe.h"

namespace orvel {
namespace {

// Appended to failure messages so the screen points at the diagnostic log file.
QString diagnosticLogSuffix() { return QStringLiteral(". Diagnostic log: ") + StartupDiagnostics::logPath(); }

QString originOf(const QString& address) {
  const QUrl url(address);
  QString origin = url.scheme() + QStringLiteral("://") + url.host();
  if (url.port() != -1) origin += QStringLiteral(":") + QString::number(url.port());
  return origin;
}

}  // namespace

// The new handle replaces m_startupTimer. The callback holds a copy of the alive flag, so a timer
// that fires after disposal spawns nothing.
void StartupWatchdog::startWebViewStartupTimeout(std::chrono::milliseconds limit) {
  auto guard = alive;
  m_startupTimer = m_context.clock->start(limit, [this, guard] {
    if (*guard) spawn(handleWebViewStartupTimeout());
  });
}

QCoro::Task<> StartupWatchdog::handleWebViewStartupTimeout() {
  // Nothing to do once the first navigation completed or the page went inactive before the timer's
  // task ran.
  if (!stillWaiting()) co_return;
  auto guard = alive;
  auto* controller = m_context.controller;
  // With no controller there is nothing to probe, so the failure is shown at once and no recovery
  // is tried.
  if (controller == nullptr) {
    StartupDiagnostics::log(QStringLiteral("WebView startup timed out: WebView2 controller was not created."));
    m_failure.showWebViewError(QStringLiteral("WebView2 controller was not created") + diagnosticLogSuffix());
    co_return;
  }
  StartupDiagnostics::log(QStringLiteral("WebView navigation timeout reached; collecting a startup probe."));
  m_diagnostics.logPendingWindowsWebViewRequests();

  Clock& clock = *m_context.clock;
  // Keeps only the first error from the three reads; it is attached to the summary line written
  // later.
  std::exception_ptr probeError;
  std::optional<QUrl> url;
  try {
    const QUrl current = controller->getUrl();
    // An empty URL stays absent, so the summary and failureReason treat it as missing.
    if (!current.isEmpty()) url = current;
  } catch (...) {
    probeError = std::current_exception();
    StartupDiagnostics::log(QStringLiteral("WebView startup probe could not read the current URL."), probeError);
  }
  if (!*guard) co_return;
  std::optional<int> progress;
  try {
    // Each asynchronous read is bounded by kProbeReadLimit (3 s) on the context clock, so a hung
    // engine cannot stall the handler indefinitely.
    progress = co_await withTimeout(controller->getProgress(), kProbeReadLimit, clock);
  } catch (...) {
    if (!probeError) probeError = std::current_exception();
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("WebView startup probe could not read navigation progress."),
                              std::current_exception());
    }
  }
  // The controller may have been replaced during the await; probing the new one would report on a
  // different page.
  if (!*guard || m_context.controller != controller) co_return;
  std::optional<QJsonObject> probe;
  try {
    probe = startup_probe::parse(
        co_await withTimeout(controller->evaluateJavascript(startup_probe::kStartupScript), kProbeReadLimit, clock));
  } catch (...) {
    if (!probeError) probeError = std::current_exception();
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("WebView startup probe could not inspect the document."),
                              std::current_exception());
    }
  }
  // Rechecked because a navigation-completed callback during the probe makes this time-out moot.
  if (!stillWaiting() || m_context.controller != controller) co_return;

  StartupDiagnostics::log(startup_probe::startupLine(url, progress, probe), probeError);
  if (const auto scripts = startup_probe::scriptsLine(probe)) StartupDiagnostics::log(*scripts);

  // A page that is ready and has content counts as loaded even without the completion event.
  // acceptProbedPage, if set, gets the probed URL or an empty one.
  if (startup_probe::isUsable(probe)) {
    StartupDiagnostics::log(
        QStringLiteral("WebView rendered usable content without a navigation-completed callback; accepting the page."));
    if (acceptProbedPage) co_await acceptProbedPage(url.value_or(QUrl()));
    co_return;
  }
  // The flag is set before awaiting, so a later time-out for the same page goes straight to the
  // failure screen. A false result with the page still active falls through to that screen.
  if (!startupRecoveryAttempted) {
    startupRecoveryAttempted = true;
    StartupDiagnostics::log(
        QStringLiteral("Attempting one Windows startup recovery by clearing browser cache and service workers."));
    const bool recovered = co_await attemptRecovery(*controller);
    if (recovered || !*guard || !m_context.isActive()) co_return;
  }
  // The two flags tell failureReason which reads came back empty or failed.
  const QString reason = startup_probe::failureReason(!url, !progress, probe);
  StartupDiagnostics::log(QStringLiteral("WebView startup timed out: ") + reason + QStringLiteral("."));
  m_failure.showWebViewError(reason + diagnosticLogSuffix(), url);
}

// True when the page was reloaded under a new start-up timer, or when the
// page went away meanwhile (nothing more to do); false when a step failed.
QCoro::Task<bool> StartupWatchdog::attemptRecovery(platform::WebViewController& controller) {
  // Each step has its own limit: 3 s to stop, 10 s to clear, 10 s to reload. Any exception ends in
  // the catch and returns false, which makes the caller show the failure.
  auto guard = alive;
  Clock& clock = *m_context.clock;
  try {
    co_await withTimeout(controller.stopLoading(), kStopLimit, clock);
    co_await withTimeout(clearWebViewCacheForNewBuild(controller), kClearCacheLimit, clock);
    if (!*guard || !m_context.isActive()) co_return true;
    // The reload's requests reach the table only once the network events
    // are enabled (they may still be starting if they missed the first
    // navigation's wait).
    co_await m_diagnostics.networkEventsReady(controller);
    if (!*guard || !m_context.isActive()) co_return true;
    // Drops entries left from the failed load so that the table holds only the reload's requests.
    m_diagnostics.clearPendingRequests();
    // Clearing the flag makes stillWaiting true again. The timer is armed before the reload, so a
    // reload that hangs is still caught by the 20 s default limit.
    firstNavigationCompleted = false;
    startWebViewStartupTimeout();
    co_await withTimeout(controller.reload(), kReloadLimit, clock);
    co_return true;
  } catch (...) {
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("Windows startup cache recovery failed."), std::current_exception());
    }
  }
  co_return false;
}

// Makes three DevTools protocol calls in order: clear the browser cache, list the origin's cache
// names, then clear cache storage and service workers. Failures of the first and last calls reach
// the caller; failures of the listing are ignored.
QCoro::Task<> StartupWatchdog::clearWebViewCacheForNewBuild(platform::WebViewController& controller) {
  // Read before the first await: a caller's time limit may leave this
  // running after the page is gone.
  QJsonObject parameters;
  parameters.insert(QStringLiteral("origin"), originOf(m_context.appUrl));
  parameters.insert(QStringLiteral("storageTypes"), QStringLiteral("cache_storage,service_workers"));
  // Named first: GCC 12 cannot lower string literals inside a co_await.
  const QString clearCache = QStringLiteral("Network.clearBrowserCache");
  const QString clearData = QStringLiteral("Storage.clearDataForOrigin");
  co_await controller.callDevToolsProtocolMethod(clearCache, {});
  // The origin's Cache Storage is opened first: cleared before the engine
  // has opened it in this session, its caches come back when the engine
  // then opens it and reads its index. The engine opens it only through a
  // document of the origin; without one (a first document that never came)
  // the clearing goes ahead as it is.
  const QString listCaches = QStringLiteral("CacheStorage.requestCacheNames");
  QJsonObject byOrigin;
  byOrigin.insert(QStringLiteral("securityOrigin"), parameters.value(QStringLiteral("origin")));
  try {
    co_await controller.callDevToolsProtocolMethod(listCaches, byOrigin);
  } catch (...) {
  }
  co_await controller.callDevToolsProtocolMethod(clearData, parameters);
}

// An empty URL is stored as absent, which later skips the URL comparison. The captured controller
// is compared again when the timer fires.
void StartupWatchdog::scheduleBlankWebPageCheck(const QUrl& url) {
  auto guard = alive;
  auto* controller = m_context.controller;
  const std::optional<QUrl> address = url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
  m_blankPageTimer = m_context.clock->start(kBlankPageDelay, [this, guard, controller, address] {
    if (*guard) spawn(checkForBlankWebPage(controller, address));
  });
}

QCoro::Task<> StartupWatchdog::checkForBlankWebPage(platform::WebViewController* controller,
                                                    std::optional<QUrl> url) {
  // Skipped when a failure screen is already shown, so a shown error is never replaced.
  if (!*alive || !m_context.isActive() || m_failure.errorMessage()) co_return;
  if (controller == nullptr || controller != m_context.controller) co_return;
  auto guard = alive;
  try {
    const QUrl current = controller->getUrl();
    // The page navigated elsewhere or lost its URL after the load that scheduled this check, so
    // the check no longer applies.
    if (url && (current.isEmpty() || current.toString() != url->toString())) co_return;  // moved on
    const QJsonValue result = co_await controller->evaluateJavascript(startup_probe::kBlankPageScript);
    if (!*guard || !m_context.isActive()) co_return;
    // A non-string result is only logged (null and undefined written as "null") and never counts
    // as blank.
    if (!result.isString()) {
      const QString text = result.isNull() || result.isUndefined() ? QStringLiteral("null")
                                                                     : startup_probe::valueText(result);
      StartupDiagnostics::log(QStringLiteral("Blank-page probe returned an unexpected result: ") +
                              StartupDiagnostics::limitedMessage(text) + QStringLiteral("."));
      co_return;
    }
    const auto probe = startup_probe::parse(result);
    // A string that is not a JSON object ends the check silently.
    if (!probe) co_return;
    StartupDiagnostics::log(startup_probe::blankPageLine(*probe));
    if (startup_probe::isBlank(*probe)) {
      m_failure.showWebViewError(
          QStringLiteral("The website loaded but rendered no content. Diagnostic log: ") + StartupDiagnostics::logPath(),
          current.isEmpty() ? std::nullopt : std::optional<QUrl>(current));
    }
  } catch (...) {
    // Logged only while the page is alive; a failed probe never shows the failure screen.
    if (*guard) StartupDiagnostics::log(QStringLiteral("Blank-page probe failed."), std::current_exception());
  }
}

}  // namespace orvel
