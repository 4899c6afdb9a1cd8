#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace orvel::testing {

// The start-up log's messages without their timestamps, for a state folder
// at `stateRoot` (where LOCALAPPDATA or XDG_STATE_HOME points); none when
// the log was not written.
inline QStringList startupLogMessages(const QString& stateRoot) {
  QFile file(stateRoot + "/Orvel/logs/startup.log");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList messages;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
    messages << line.section(' ', 1);
  }
  return messages;
}

}  // namespace orvel::testing
