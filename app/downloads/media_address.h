#pragma once

#include <QString>
#include <QUrl>

namespace orvel {

// The one rule by which a media address that the page sends is read, by the
// download engine and the store when it is downloaded and by the offline
// media server when it is played: tolerantly, as the browser writes
// addresses. Characters that a browser leaves unescaped in a query or path
// (| ^ { } \ " and spaces) are accepted and percent-encoded, so an address
// that could be stored can also be served.
//
// Callers check what they need of the result (validity, scheme, host).
// Thread-safe.
QUrl parseMediaAddress(const QString& address);

}  // namespace orvel
