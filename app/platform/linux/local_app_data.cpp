#include "platform/local_app_data.h"

#include <QDir>

namespace orvel::platform {

QString localAppDataFallback() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!state.trimmed().isEmpty() && QDir::isAbsolutePath(state)) return state;
  return QDir::homePath() + QStringLiteral("/.local/state");
}

QChar nativePathSeparator() { return QLatin1Char('/'); }

}  // namespace orvel::platform
