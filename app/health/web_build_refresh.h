#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "common/shared_preferences.h"
#include "health/startup_watchdog.h"

namespace orvel {

// The web build check: fetches the site's "/version.json" in the background
// and, when a newer build than the one stored under "web_build_number" is
// published, clears the browser's caches once, stores the build and reloads
// under the start-up watchdog. At most one refresh per home page.
//
// Thread: UI thread. Borrows the context and the watchdog (owned by the home
// page) and the preferences store (process-wide).
class WebBuildRefresh {
 public:
  static constexpr std::chrono::milliseconds kLimit{10000};
  static constexpr const char* kBuildNumberKey = "web_build_number";

  struct VersionResponse {
    int status = 0;
    QByteArray body;
  };
  // GETs the version file without caches; throws on network failures and
  // time limits.
  using Fetch = std::function<QCoro::Task<VersionResponse>(QUrl)>;

  WebBuildRefresh(HomeContext& context, StartupWatchdog& watchdog) : m_context(context), m_watchdog(watchdog) {}

  // Starts checkWebVersion() without waiting.
  void checkWebVersionInBackground();
  QCoro::Task<> checkWebVersion();
  // True when it started a reload (the reload brings its own load stop).
  QCoro::Task<bool> reloadAfterWebBuildRefreshWhenReady();

  // "buildNumber" as an integer: a JSON integer, or text holding one (white
  // space around it, a sign and a "0x" prefix allowed).
  static std::optional<qint64> parseBuildNumber(const QJsonValue& value);
  // The version file over HTTP, with the 10-second limits on `clock`.
  static QCoro::Task<VersionResponse> fetchVersionFile(QUrl url, Clock& clock);

  SharedPreferencesService* preferences = &SharedPreferencesService::instance();
  Fetch fetch;  // unset: fetchVersionFile on the process clock

  bool refreshPending = false;
  bool refreshStarted = false;
  std::optional<qint64> pendingBuildNumber;

  // Cleared by the page's disposal: awaits that end later do nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  HomeContext& m_context;
  StartupWatchdog& m_watchdog;
};

}  // namespace orvel
