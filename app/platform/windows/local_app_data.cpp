#include "platform/local_app_data.h"

#include <QDir>

namespace orvel::platform {

QString localAppDataFallback() { return QDir::toNativeSeparators(QDir::tempPath()); }

QChar nativePathSeparator() { return QLatin1Char('\\'); }

}  // namespace orvel::platform
