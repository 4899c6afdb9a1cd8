/*
 * Records a web view failure for the home page and rebuilds the page so the error shows; clear
 * drops the stored message and address.
 */
#include "failure_state.h"

#include "common/startup_diagnostics.h"

namespace orvel {

void FailureState::showWebViewError(const QString& message, const std::optional<QUrl>& failedUrl) {
  // When the context is inactive, the failure is ignored entirely: nothing is logged and no state
  // changes.
  if (!m_context.isActive()) return;
  StartupDiagnostics::log(QStringLiteral("Showing WebView failure for ") +
                              StartupDiagnostics::safeUrl(failedUrl ? failedUrl->toString() : QString()) +
                              QStringLiteral("."),
                          StartupDiagnostics::limitedMessage(message));
  m_errorMessage = message;
  m_failedUrl = failedUrl;
  errorShown = true;
  retrying = false;
  m_context.rebuild();
}

void FailureState::clear() {
  m_errorMessage.reset();
  m_failedUrl.reset();
}

}  // namespace orvel
