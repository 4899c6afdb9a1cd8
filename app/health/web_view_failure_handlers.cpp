/*
 * Turns the browser engine's error callbacks into log lines and the failure screen. Main-frame
 * load errors, main-frame HTTP errors, native host creation failures, browser or renderer exits
 * and graphics failures call showWebViewError on the shared failure state; console messages are
 * only logged. Sub-frame errors are ignored, and other process failures are logged without a
 * screen. Messages about sign-in callbacks are also written to standard error. The graphics
 * failure is shown on a later event-loop turn and guarded by the alive flag.
 */
#include "health/web_view_failure_handlers.h"

#include <QMetaObject>
#include <QCoreApplication>

#include <cstdio>

#include "common/startup_diagnostics.h"

namespace orvel {
namespace {

// Writes straight to standard error as UTF-8, outside the diagnostic log.
void debugConsole(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

QString levelName(platform::ConsoleMessage::Level level) {
  switch (level) {
    case platform::ConsoleMessage::Level::Debug: return QStringLiteral("DEBUG");
    case platform::ConsoleMessage::Level::Log: return QStringLiteral("LOG");
    case platform::ConsoleMessage::Level::Warning: return QStringLiteral("WARNING");
    case platform::ConsoleMessage::Level::Error: return QStringLiteral("ERROR");
  }
  // Reached only for a level value outside the four handled cases.
  return QStringLiteral("LOG");
}

QString orUnknown(const std::optional<QString>& value) {
  // An absent value and an empty value are both written as "unknown".
  return value && !value->isEmpty() ? *value : QStringLiteral("unknown");
}

}  // namespace

void WebViewFailureHandlers::handleWebViewReceivedError(const platform::UrlRequest& request,
                                                        const platform::WebResourceError& error,
                                                        bool isForMainFrame) {
  // Aborted connections are skipped, so they never bring up the failure screen.
  if (!isForMainFrame || error.type == QLatin1String("CONNECTION_ABORTED")) return;
  StartupDiagnostics::log(QStringLiteral("WebView main frame failed for ") + StartupDiagnostics::safeUrl(request.url) +
                              QStringLiteral(" with ") + error.type + QStringLiteral("."),
                          error.description);
  m_failure.showWebViewError(error.description, request.url);
}

void WebViewFailureHandlers::handleWebViewHttpError(const platform::UrlRequest& request,
                                                    const platform::WebResourceResponse& response,
                                                    bool isForMainFrame) {
  // Runs for any frame, whenever the URL contains "callback", before the main-frame filter below.
  if (request.url.toString().contains(QLatin1String("callback"))) {
    debugConsole(QStringLiteral("Google Auth [Server Return Error]: Status: ") + QString::number(response.statusCode) +
                 QStringLiteral(", Data: ") + response.reasonPhrase);
  }
  if (!isForMainFrame) return;
  const QString reason = response.reasonPhrase.trimmed();
  StartupDiagnostics::log(QStringLiteral("WebView main frame returned HTTP ") + QString::number(response.statusCode) +
                              QStringLiteral(" for ") + StartupDiagnostics::safeUrl(request.url) + QStringLiteral("."),
                          reason);
  // "Server error (500)"
  const QString message = reason.isEmpty()
                              ? QString::fromUtf8("خطای سرور (") + QString::number(response.statusCode) + QStringLiteral(")")
                              : QString::number(response.statusCode) + QStringLiteral(": ") + reason;
  m_failure.showWebViewError(message, request.url);
}

void WebViewFailureHandlers::handleWebViewConsoleMessage(const platform::ConsoleMessage& message) {
  const QString level = levelName(message.level);
  // Only errors and warnings go to the diagnostic log, shortened by limitedMessage.
  if (message.level == platform::ConsoleMessage::Level::Error ||
      message.level == platform::ConsoleMessage::Level::Warning) {
    StartupDiagnostics::log(QStringLiteral("WebView console ") + level + QStringLiteral("."),
                            StartupDiagnostics::limitedMessage(message.message));
  }
  // Lower-casing makes the keyword match case-insensitive.
  const QString lower = message.message.toLower();
  if (lower.contains(QLatin1String("auth")) || lower.contains(QLatin1String("login")) ||
      lower.contains(QLatin1String("callback"))) {
    debugConsole(QStringLiteral("WebView Console [Auth]: ") + level + QStringLiteral(": ") + message.message);
  }
}

void WebViewFailureHandlers::handleWindowsNativeWebViewOpenError(const QString& error, const QString& stackTrace) {
  StartupDiagnostics::log(QStringLiteral("Native Windows WebView2 host failed."), error,
                          stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(stackTrace));
  m_failure.showWebViewError(QStringLiteral("Windows WebView2 could not be created. Diagnostic log: ") +
                             StartupDiagnostics::logPath());
}

void WebViewFailureHandlers::handleWindowsWebViewProcessFailed(const platform::ProcessFailure& failure) {
  // A missing exit code is written as "unknown" in both the log line and the screen message.
  const QString exitCode = failure.exitCode ? QString::number(*failure.exitCode) : QStringLiteral("unknown");
  StartupDiagnostics::log(QStringLiteral("WebView2 process failure: kind=") + orUnknown(failure.kind) +
                          QStringLiteral(", reason=") + orUnknown(failure.reason) + QStringLiteral(", exitCode=") +
                          exitCode + QStringLiteral(", process=") + orUnknown(failure.processDescription) +
                          QStringLiteral(", module=") + orUnknown(failure.failedModule) + QStringLiteral("."));
  // Every failure kind is logged above, but only browser or renderer exits go on to the screen.
  if (failure.kind != QLatin1String("BROWSER_PROCESS_EXITED") && failure.kind != QLatin1String("RENDER_PROCESS_EXITED")) {
    return;
  }
  if (m_failure.errorMessage()) return;  // the failure already shown stays
  m_failure.showWebViewError(QStringLiteral("A required WebView2 process failed (") + failure.kind +
                             QStringLiteral(", exit code ") + exitCode + QStringLiteral("). Diagnostic log: ") +
                             StartupDiagnostics::logPath());
}

void WebViewFailureHandlers::handleWindowsWebViewGraphicsFailure(bool failed) {
  // Ignored when not failed or when the page is inactive.
  if (!failed || !m_context.isActive()) return;
  auto guard = alive;
  // Queued on the application object, so the screen appears after the current callback returns.
  // The copied flag drops it if the page is disposed first.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, guard] {
        if (*guard) showGraphicsFailure();
      },
      Qt::QueuedConnection);
}

void WebViewFailureHandlers::showGraphicsFailure() {
  // Checked again because the page may have gone inactive while the call was queued.
  if (!m_context.isActive()) return;
  m_failure.showWebViewError(QStringLiteral("Windows WebView graphics context is not supported."), std::nullopt,
                             true);
}

}  // namespace orvel
