#include "downloads/media_address.h"

namespace orvel {

QUrl parseMediaAddress(const QString& address) { return QUrl(address, QUrl::TolerantMode); }

}  // namespace orvel
