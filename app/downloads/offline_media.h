#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "common/promise.h"
#include "downloads/offline_media_server.h"

namespace orvel {

// The home page's offline media server: created and started with the page,
// its pending start kept for the download manager injection, closed at the
// page's disposal.
//
// Thread: UI thread. Owned by the home page.
class OfflineMedia {
 public:
  OfflineMedia(HomeContext& context, OfflineMediaServer::Resolver resolveMediaFile);
  ~OfflineMedia();

  // Starts the server once and logs the outcome; the result is kept.
  void startOfflineMediaServer();
  // The kept start's configuration, or nothing when the server did not
  // start; waits while the start is pending.
  QCoro::Task<std::optional<OfflineMediaServerConfig>> pendingConfig();
  void close();

  OfflineMediaServer& server() { return *m_server; }

  // The origin of an address: scheme, "://", host and a non-default port.
  static QString originOf(const QString& address);

 private:
  QCoro::Task<std::optional<OfflineMediaServerConfig>> startAndLog();

  HomeContext& m_context;
  std::unique_ptr<OfflineMediaServer> m_server;
  bool m_started = false;
  std::optional<std::optional<OfflineMediaServerConfig>> m_result;
  std::vector<Promise<std::optional<OfflineMediaServerConfig>>> m_waiters;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orvel
