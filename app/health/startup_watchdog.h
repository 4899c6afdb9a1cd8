#pragma once

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "health/failure_state.h"
#include "health/network_diagnostics.h"

namespace orvel {

// The start-up watchdog: a one-shot start-up timer (20 s at start, 120 s per
// navigation start until the first navigation completes) whose time-out
// probes the document, accepts a usable page, tries exactly one recovery
// per page (stop, clear caches, reload) and otherwise shows the failure
// screen with a reason; and the blank-page check 5 s after each completed
// load.
//
// Thread: UI thread. Borrows the context, the failure state and the network
// diagnostics (all owned by the home page). Every step after an await checks
// that the page is still active.
class StartupWatchdog {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{20000};
  static constexpr std::chrono::milliseconds kNavigationLimit{120000};
  static constexpr std::chrono::milliseconds kBlankPageDelay{5000};
  static constexpr std::chrono::milliseconds kProbeReadLimit{3000};
  static constexpr std::chrono::milliseconds kStopLimit{3000};
  static constexpr std::chrono::milliseconds kClearCacheLimit{10000};
  static constexpr std::chrono::milliseconds kReloadLimit{10000};

  StartupWatchdog(HomeContext& context, FailureState& failure, NetworkDiagnostics& diagnostics)
      : m_context(context), m_failure(failure), m_diagnostics(diagnostics) {}

  void startWebViewStartupTimeout(std::chrono::milliseconds limit = kDefaultLimit);
  QCoro::Task<> handleWebViewStartupTimeout();
  void cancelStartupTimer() { m_startupTimer.reset(); }

  void scheduleBlankWebPageCheck(const QUrl& url);
  QCoro::Task<> checkForBlankWebPage(platform::WebViewController* controller, std::optional<QUrl> url);
  void cancelBlankPageTimer() { m_blankPageTimer.reset(); }

  // Clears the browser cache, then the cache storage and service workers of
  // the site's origin; cookies and local storage stay. Throws on failure.
  QCoro::Task<> clearWebViewCacheForNewBuild(platform::WebViewController& controller);

  // The pending request table of the network diagnostics.
  void clearPendingRequests() { m_diagnostics.clearPendingRequests(); }

  // Runs the load-completed handling for a page the probe accepted; set by
  // the page that owns the load events.
  std::function<QCoro::Task<>(QUrl)> acceptProbedPage;

  bool firstNavigationCompleted = false;
  bool startupRecoveryAttempted = false;
  bool startupTimerActive() const { return m_startupTimer && m_startupTimer->isActive(); }
  bool blankPageTimerActive() const { return m_blankPageTimer && m_blankPageTimer->isActive(); }

  // Cleared by the page's disposal: timers and awaits that end later do nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  bool stillWaiting() const { return *alive && m_context.isActive() && !firstNavigationCompleted; }
  QCoro::Task<bool> attemptRecovery(platform::WebViewController& controller);

  HomeContext& m_context;
  FailureState& m_failure;
  NetworkDiagnostics& m_diagnostics;
  std::unique_ptr<TimerHandle> m_startupTimer;
  std::unique_ptr<TimerHandle> m_blankPageTimer;
};

}  // namespace orvel
