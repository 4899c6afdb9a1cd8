#pragma once

#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "health/failure_state.h"
#include "health/startup_watchdog.h"
#include "health/web_build_refresh.h"
#include "home/page_scripts.h"

namespace orvel {

// The home page's reactions to the browser's main-frame navigations: the
// loading flag and the 150-second loading limit, progress and content
// logging, the order of work after a completed load, and retry.
class WebViewLoadEvents {
 public:
  static constexpr std::chrono::milliseconds kLoadingLimit{150000};
  static const QString kLoadingLimitMessage;

  WebViewLoadEvents(HomeContext& context, FailureState& failure, StartupWatchdog& watchdog,
                    WebBuildRefresh& buildRefresh, PageScripts& scripts)
      : m_context(context),
        m_failure(failure),
        m_watchdog(watchdog),
        m_buildRefresh(buildRefresh),
        m_scripts(scripts) {}

  void handleWebViewLoadStart(const QUrl& url);
  QCoro::Task<> handleWebViewLoadStop(QUrl url, bool recoveredFromTimeoutProbe = false);
  void handleWindowsWebViewProgress(int progress);
  void handleWindowsWebViewContentLoading(const QUrl& url);
  void handleWindowsWebViewDOMContentLoaded(const QUrl& url);

  void startLoadingTimeout();
  void cancelLoadingTimer() { m_loadingTimer.reset(); }
  // A failure is shown: the loading limit stops and the loading flag ends.
  void failureShown() {
    m_loadingTimer.reset();
    m_loading = false;
  }
  void recoverFromHang();
  QCoro::Task<> retryWebView();

  bool loading() const { return m_loading; }
  std::optional<int> lastProgress() const { return m_lastProgress; }

 private:
  HomeContext& m_context;
  FailureState& m_failure;
  StartupWatchdog& m_watchdog;
  WebBuildRefresh& m_buildRefresh;
  PageScripts& m_scripts;

  bool m_loading = false;
  std::optional<int> m_lastProgress;
  std::unique_ptr<TimerHandle> m_loadingTimer;
};

}  // namespace orvel
