/*
 * Tests whether an address has the app address's scheme, host and effective port, ignoring case in
 * scheme and host.
 */
#include "common/same_site.h"

namespace orvel {
namespace {

int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int fallback = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : 0;
  return url.port(fallback);
}

}  // namespace

bool isConfiguredAppUri(const QUrl& uri, const QUrl& appUrl) {
  return uri.scheme().compare(appUrl.scheme(), Qt::CaseInsensitive) == 0 &&
         uri.host().compare(appUrl.host(), Qt::CaseInsensitive) == 0 &&
         effectivePort(uri) == effectivePort(appUrl);
}

}  // namespace orvel
