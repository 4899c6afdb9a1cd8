#include "links/app_link_target.h"

#include <QUrlQuery>

namespace orvel {
namespace {

std::optional<QUrl> resolve(const QUrl& appUrl, const QUrl& link) {
  if (isConfiguredAppUri(link, appUrl)) return link;
  if (link.scheme().compare(QLatin1String("orvel"), Qt::CaseInsensitive) != 0) return std::nullopt;

  const QUrlQuery query(link);
  if (query.hasQueryItem(QStringLiteral("url"))) {
    const QUrl embedded(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
                        QUrl::StrictMode);
    if (embedded.isValid() && isConfiguredAppUri(embedded, appUrl)) return embedded;
    return std::nullopt;
  }

  const QString encodedPath = link.path(QUrl::FullyEncoded);
  QString inner = encodedPath.startsWith(QLatin1Char('/')) ? encodedPath.mid(1) : encodedPath;
  const QUrl decoded(QUrl::fromPercentEncoding(inner.toUtf8()), QUrl::StrictMode);
  if (decoded.isValid() && isConfiguredAppUri(decoded, appUrl)) return decoded;

  if (encodedPath.isEmpty() || encodedPath == QLatin1String("/")) return appUrl;

  QUrl target = appUrl;
  QString basePath = appUrl.path(QUrl::FullyEncoded);
  if (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  const QString linkPath =
      encodedPath.startsWith(QLatin1Char('/')) ? encodedPath : QLatin1Char('/') + encodedPath;
  target.setPath(basePath + linkPath, QUrl::TolerantMode);
  if (!link.query(QUrl::FullyEncoded).isEmpty()) {
    target.setQuery(link.query(QUrl::FullyEncoded), QUrl::TolerantMode);
  }
  if (!link.fragment(QUrl::FullyEncoded).isEmpty()) {
    target.setFragment(link.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
  }
  if (!target.isValid()) return std::nullopt;
  return target;
}

}  // namespace

std::optional<QUrl> resolveAppLinkTarget(const QUrl& appUrl, const QUrl& link) {
  if (!link.isValid() || !appUrl.isValid()) return std::nullopt;
  return resolve(appUrl, link);
}

}  // namespace orvel
