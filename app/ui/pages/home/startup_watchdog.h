#pragma once

#include <QUrl>

#include <chrono>
#include <memory>

#include "home_context.h"

namespace orvel {

// The start-up watchdog: the start-up timer (20 s, then 120 s per
// navigation start until the first navigation completes) and the blank-page
// check after each completed load. This holds the timers and flags the load
// events drive; the probes and the recovery come with the web view health
// work.
class StartupWatchdog {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{20000};
  static constexpr std::chrono::milliseconds kNavigationLimit{120000};
  static constexpr std::chrono::milliseconds kBlankPageDelay{5000};

  explicit StartupWatchdog(HomeContext& context) : m_context(context) {}

  void startWebViewStartupTimeout(std::chrono::milliseconds limit = kDefaultLimit);
  void cancelStartupTimer() { m_startupTimer.reset(); }
  void cancelBlankPageTimer() { m_blankPageTimer.reset(); }
  void scheduleBlankWebPageCheck(const QUrl& url);
  // The pending request table of the network diagnostics, emptied when the
  // first navigation completes.
  void clearPendingRequests() {}

  bool firstNavigationCompleted = false;
  bool startupRecoveryAttempted = false;
  bool startupTimerActive() const { return m_startupTimer && m_startupTimer->isActive(); }
  bool blankPageTimerActive() const { return m_blankPageTimer && m_blankPageTimer->isActive(); }

 private:
  void onStartupTimeout();

  HomeContext& m_context;
  std::unique_ptr<TimerHandle> m_startupTimer;
  std::unique_ptr<TimerHandle> m_blankPageTimer;
};

}  // namespace orvel
