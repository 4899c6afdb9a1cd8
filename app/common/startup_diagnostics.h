#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <chrono>
#include <exception>
#include <optional>

#include "common/value_notifier.h"

namespace orvel {

// The core's single diagnostics channel: one line per report on the console
// and, once initialize() has opened it, appended to startup.log in the
// user's local application data folder ("Orvel/logs").
//
// Static members only. Thread: UI thread. Never throws to its callers: file
// system failures are reported on the console and the caller goes on.
class StartupDiagnostics {
 public:
  StartupDiagnostics() = delete;

  static constexpr qint64 kRotationLimitBytes = 1048576;
  static constexpr int kErrorLimit = 500;
  static constexpr int kStackTraceLimit = 1200;

  // Resets the graphics-failure flag, prepares the folder, rotates a log
  // larger than 1 MiB to startup.previous.log, opens the log and writes the
  // session banner.
  static void initialize();

  static void log(const QString& message, const std::optional<QString>& error = std::nullopt,
                  const std::optional<QString>& stackTrace = std::nullopt);
  // The same, with the text of a caught exception as the error.
  static void log(const QString& message, const std::exception_ptr& error,
                  const std::optional<QString>& stackTrace = std::nullopt);

  // Scheme, host, explicit non-default port and path of an address; user
  // information, query and fragment never reach the log. "<invalid URL>"
  // for an absent value, one that does not parse or one without a scheme.
  static QString safeUrl(const std::optional<QString>& value);
  static QString safeUrl(const QUrl& value);
  static QString safeUrl(const QString& value) { return safeUrl(std::optional<QString>(value)); }
  static QString safeUrl(const char* value) { return safeUrl(QString::fromUtf8(value)); }

  // The text cut to maximumLength UTF-16 code units plus "..." when longer.
  static QString limitedMessage(const QString& value, int maximumLength = kErrorLimit);

  // The open log's path, or before that the path the location rule gives.
  static QString logPath();

  // Raised by the first report whose error names an invalid graphics context.
  static ValueNotifier<bool>& windowsWebViewGraphicsFailure();

  // Forgets the open log, as in a new process. Tests only.
  static void resetForTesting();

  // One log line for a report made at `time` (local time), without the
  // trailing line feed.
  static QString formatLine(const QDateTime& time, int microsecond, const QString& message,
                            const std::optional<QString>& error,
                            const std::optional<QString>& stackTrace);
};

}  // namespace orvel
