#pragma once

#include <QUrl>

namespace orvel {

// Whether `uri` belongs to the configured web application at `appUrl`:
// scheme and host equal ignoring letter case, and the same port, a missing
// port counting as the scheme's default (80 for http, 443 for https).
bool isConfiguredAppUri(const QUrl& uri, const QUrl& appUrl);

}  // namespace orvel
