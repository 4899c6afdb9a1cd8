#include "home/web_view_load_events.h"

#include <cstdio>

#include "common/async.h"
#include "common/startup_diagnostics.h"

namespace orvel {

// "Loading the page took too long."
const QString WebViewLoadEvents::kLoadingLimitMessage =
    QString::fromUtf8("زمان بارگذاری صفحه بیش از حد طول کشید.");

void WebViewLoadEvents::handleWebViewLoadStart(const QUrl& url) {
  m_watchdog.cancelBlankPageTimer();
  m_lastProgress.reset();
  StartupDiagnostics::log(QStringLiteral("WebView main navigation started: ") +
                          StartupDiagnostics::safeUrl(url) + QStringLiteral("."));
  if (!m_watchdog.firstNavigationCompleted) {
    m_watchdog.startWebViewStartupTimeout(StartupWatchdog::kNavigationLimit);
  }
  m_loading = true;
  m_failure.errorShown = false;
  m_failure.graphicsUnsupported = false;
  // While retrying, the failure screen stays up until the retry ends.
  if (!m_failure.retrying) m_failure.clear();
  m_context.rebuild();
  startLoadingTimeout();
}

void WebViewLoadEvents::startLoadingTimeout() {
  m_loadingTimer = m_context.clock->start(kLoadingLimit, [this] {
    if (m_loading && m_context.isActive()) recoverFromHang();
  });
}

void WebViewLoadEvents::recoverFromHang() {
  std::optional<QUrl> current;
  if (m_context.controller) current = m_context.controller->getUrl();
  m_failure.showWebViewError(kLoadingLimitMessage, current);
}

QCoro::Task<> WebViewLoadEvents::handleWebViewLoadStop(QUrl url, bool recoveredFromTimeoutProbe) {
  m_watchdog.cancelStartupTimer();
  m_loadingTimer.reset();
  StartupDiagnostics::log((recoveredFromTimeoutProbe
                               ? QStringLiteral("WebView main navigation accepted by startup probe: ")
                               : QStringLiteral("WebView main navigation stopped: ")) +
                          StartupDiagnostics::safeUrl(url) + QStringLiteral("."));
  if (url.toString().contains(QLatin1String("/auth/google/callback"))) {
    std::fprintf(stderr, "Google Auth: CALLBACK LOADED SUCCESSFULLY. Current URL: %s\n",
                 qPrintable(StartupDiagnostics::safeUrl(url)));
  }
  if (!m_context.isActive()) co_return;

  const bool failureShown = m_failure.errorShown;
  if (!failureShown) {
    m_watchdog.firstNavigationCompleted = true;
    m_watchdog.clearPendingRequests();
  }
  m_loading = false;
  m_failure.retrying = false;
  if (!failureShown) m_failure.clear();
  m_context.rebuild();
  if (failureShown) co_return;

  StartupDiagnostics::log(QStringLiteral("WebView completed its first navigation."));
  const bool reloading = co_await m_buildRefresh.reloadAfterWebBuildRefreshWhenReady();
  if (reloading || !m_context.isActive()) co_return;

  m_watchdog.scheduleBlankWebPageCheck(url);
  if (m_context.isAppUrl(url)) co_await m_scripts.injectAll();
}

void WebViewLoadEvents::handleWindowsWebViewProgress(int progress) {
  if (m_lastProgress == progress) return;
  m_lastProgress = progress;
  StartupDiagnostics::log(QStringLiteral("WebView2 navigation progress: ") + QString::number(progress) +
                          QStringLiteral("%."));
}

void WebViewLoadEvents::handleWindowsWebViewContentLoading(const QUrl& url) {
  StartupDiagnostics::log(QStringLiteral("WebView2 content loading: ") + StartupDiagnostics::safeUrl(url) +
                          QStringLiteral("."));
}

void WebViewLoadEvents::handleWindowsWebViewDOMContentLoaded(const QUrl& url) {
  StartupDiagnostics::log(QStringLiteral("WebView2 DOM content loaded: ") +
                          StartupDiagnostics::safeUrl(url) + QStringLiteral("."));
}

QCoro::Task<> WebViewLoadEvents::retryWebView() {
  auto* controller = m_context.controller;
  if (controller == nullptr || m_failure.retrying) co_return;
  m_failure.retrying = true;
  m_context.rebuild();
  const std::optional<QUrl> failedUrl = m_failure.failedUrl();
  try {
    const QUrl current = controller->getUrl();
    if (failedUrl && (current.isEmpty() || failedUrl->toString() != current.toString())) {
      platform::UrlRequest request;
      request.url = m_context.withQueryParameters(*failedUrl);
      co_await controller->loadUrl(request);
    } else {
      co_await controller->reload();
    }
  } catch (...) {
    m_failure.showWebViewError(errorText(std::current_exception()), failedUrl);
  }
}

}  // namespace orvel
