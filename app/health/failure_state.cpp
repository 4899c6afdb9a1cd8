#include "health/failure_state.h"

#include "common/startup_diagnostics.h"

namespace orvel {

void FailureState::showWebViewError(const QString& message, const std::optional<QUrl>& failedUrl,
                                    bool graphicsUnsupported) {
  if (!m_context.isActive()) return;
  cancelTimers();
  StartupDiagnostics::log(QStringLiteral("Showing WebView error for ") +
                              StartupDiagnostics::safeUrl(failedUrl ? std::optional<QString>(failedUrl->toString())
                                                                    : std::nullopt) +
                              QStringLiteral("."),
                          message);
  m_errorMessage = message;
  m_failedUrl = failedUrl;
  errorShown = true;
  retrying = false;
  this->graphicsUnsupported = graphicsUnsupported;
  m_context.rebuild();
}

void FailureState::clear() {
  m_errorMessage.reset();
  m_failedUrl.reset();
}

}  // namespace orvel
