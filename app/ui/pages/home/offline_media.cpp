/*
 * Owns a loopback media server for the home page and starts it in the background at most once. The
 * outcome, a config or none on failure, is cached and handed to every caller that asked while the
 * start was running. A shared liveness flag lets the background start notice that its owner was
 * destroyed and stop before storing the result.
 */
#include "offline_media.h"

#include <QUrl>

#include "common/async.h"
#include "common/startup_diagnostics.h"

namespace orvel {

OfflineMedia::OfflineMedia(HomeContext& context, OfflineMediaServer::Resolver resolveMediaFile)
    : m_context(context),
      m_server(std::make_unique<OfflineMediaServer>(originOf(context.appUrl), context.settings.mediaHost,
                                                    std::move(resolveMediaFile))) {}

OfflineMedia::~OfflineMedia() {
  *m_alive = false;
  m_server->close();
}

QString OfflineMedia::originOf(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  if (url.port() != -1 && url.port() != defaultPort) origin += QLatin1Char(':') + QString::number(url.port());
  return origin;
}

void OfflineMedia::startOfflineMediaServer() {
  if (m_started) return;
  m_started = true;
  auto alive = m_alive;
  spawn([](OfflineMedia* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
    auto result = co_await self->startAndLog();
    if (!*alive) co_return;
    self->m_result = result;
    for (auto& waiter : std::exchange(self->m_waiters, {})) waiter.resolve(result);
  }(this, alive));
}

QCoro::Task<std::optional<OfflineMediaServerConfig>> OfflineMedia::startAndLog() {
  try {
    auto config = co_await m_server->start();
    StartupDiagnostics::log(QStringLiteral("Windows offline media streaming server started on loopback."));
    co_return config;
  } catch (...) {
    StartupDiagnostics::log(
        QStringLiteral("Could not start the Windows offline media streaming server; using the JavaScript "
                       "bridge fallback."),
        std::current_exception());
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<OfflineMediaServerConfig>> OfflineMedia::pendingConfig() {
  if (m_result) co_return *m_result;
  // Before startOfflineMediaServer has been called, the answer is none at once, not a wait for a
  // start that may never come.
  if (!m_started) co_return std::nullopt;
  Promise<std::optional<OfflineMediaServerConfig>> waiter;
  m_waiters.push_back(waiter);
  co_return co_await waiter.future();
}

void OfflineMedia::close() { m_server->close(); }

}  // namespace orvel
