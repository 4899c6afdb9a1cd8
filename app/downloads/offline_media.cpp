#include "downloads/offline_media.h"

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

// Results leave these coroutines as named locals of the exact return type:
// GCC 12 hands back an empty value for a co_return that converts or copies
// from another expression.
QCoro::Task<std::optional<OfflineMediaServerConfig>> OfflineMedia::startAndLog() {
  std::optional<OfflineMediaServerConfig> result;
  try {
    const OfflineMediaServerConfig config = co_await m_server->start();
    StartupDiagnostics::log(QStringLiteral("Windows offline media streaming server started on loopback."));
    result = config;
  } catch (...) {
    StartupDiagnostics::log(
        QStringLiteral("Could not start the Windows offline media streaming server; using the JavaScript "
                       "bridge fallback."),
        std::current_exception());
  }
  co_return result;
}

QCoro::Task<std::optional<OfflineMediaServerConfig>> OfflineMedia::pendingConfig() {
  std::optional<OfflineMediaServerConfig> result;
  if (m_result) {
    result = *m_result;
  } else if (m_started) {
    Promise<std::optional<OfflineMediaServerConfig>> waiter;
    m_waiters.push_back(waiter);
    result = co_await waiter.future();
  }
  co_return result;
}

void OfflineMedia::close() { m_server->close(); }

}  // namespace orvel
