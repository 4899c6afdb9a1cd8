#include "home/web_view_suspension.h"

#include "common/startup_diagnostics.h"

namespace orvel {

QCoro::Task<> WebViewSuspension::setWindowsWebViewSuspended(bool minimized) {
  if (m_context.disposed) co_return;
  m_minimized = minimized;
  co_await syncWindowsWebViewSuspension();
}

QCoro::Task<> WebViewSuspension::syncWindowsWebViewSuspension() {
  if (m_context.disposed || m_syncing) co_return;
  m_syncing = true;
  // Reads the minimised state again after every step, so a request that
  // arrives while a pause or resume runs is applied next.
  while (!m_context.disposed && m_suspended != m_minimized) {
    auto* controller = m_context.controller;
    if (controller == nullptr) break;  // applied when the browser exists
    const bool target = m_minimized;
    try {
      if (target) {
        co_await controller->pause();
      } else {
        co_await controller->resume();
      }
      m_suspended = target;
      StartupDiagnostics::log(target
                                  ? QStringLiteral("WebView2 suspended because the Windows app was minimized.")
                                  : QStringLiteral("WebView2 resumed after the Windows app was restored."));
    } catch (...) {
      StartupDiagnostics::log(QStringLiteral("Could not update the minimized WebView2 state."),
                              std::current_exception());
      break;
    }
  }
  m_syncing = false;
}

}  // namespace orvel
