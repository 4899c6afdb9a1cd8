/*
 * Writes timestamped diagnostic lines to stderr and, after initialize(), appends them to a log
 * file under the local application data folder. initialize() resets the graphics-failure flag,
 * creates the folder and rotates an oversized log, and only then records the path in
 * openLogPath(); until that succeeds, log() reaches the console only. Every log() call formats one
 * line with formatLine(), prints it, and opens the file in append mode for that single line, so no
 * handle stays open between calls. safeUrl() cuts addresses down to scheme, host, port and path
 * before they are logged.
 */
#include "common/startup_diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

#include "common/async.h"
#include "platform/local_app_data.h"

namespace orvel {
namespace {

const QString kBanner = QStringLiteral("===== Orvel startup session =====");
const QString kGraphicsFailureMarker = QStringLiteral("Graphics Context is not valid");

// Set once initialize() got as far as remembering the file; never cleared.
QString& openLogPath() {
  static QString path;
  return path;
}

// Flushes after each line so that a crash right after a report does not lose it.
void printToConsole(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The location rule is <root>, Orvel, logs, startup.log joined by the platform separator, where
// root is LOCALAPPDATA or the platform fallback.
QString computedLogPath() {
  QString root = qEnvironmentVariable("LOCALAPPDATA");
  // Blank means empty or only white space; a usable value is taken unchanged.
  if (root.trimmed().isEmpty()) root = platform::localAppDataFallback();
  const QChar sep = platform::nativePathSeparator();
  return root + sep + QStringLiteral("Orvel") + sep + QStringLiteral("logs") + sep +
         QStringLiteral("startup.log");
}

QString parentFolder(const QString& path) {
  // A path with no separator has no parent and yields an empty folder.
  const int cut = path.lastIndexOf(platform::nativePathSeparator());
  return cut < 0 ? QString() : path.left(cut);
}

}  // namespace

ValueNotifier<bool>& StartupDiagnostics::windowsWebViewGraphicsFailure() {
  static ValueNotifier<bool> flag(false);
  return flag;
}

QString StartupDiagnostics::logPath() {
  // Until initialize() has succeeded, the path is recomputed from the environment on each call.
  const QString& open = openLogPath();
  return open.isEmpty() ? computedLogPath() : open;
}

void StartupDiagnostics::resetForTesting() {
  openLogPath().clear();
  windowsWebViewGraphicsFailure().setValue(false);
}

void StartupDiagnostics::initialize() {
  // Cleared first so that each session starts without a graphics failure left over from an earlier
  // one.
  windowsWebViewGraphicsFailure().setValue(false);
  const QString path = computedLogPath();
  const QString folder = parentFolder(path);
  if (!QDir().mkpath(folder)) {
    printToConsole(QStringLiteral("Could not initialize startup diagnostics: ") +
                   QStringLiteral("could not create the folder ") + folder);
    return;
  }
  QFileInfo info(path);
  // Only a log above kRotationLimitBytes (1 MiB) is rotated. One generation is kept, replacing any
  // older startup.previous.log.
  if (info.exists() && info.size() > kRotationLimitBytes) {
    const QString previous =
        folder + platform::nativePathSeparator() + QStringLiteral("startup.previous.log");
    // If the old copy cannot be deleted or the rename fails, the path is never recorded and this
    // session logs to the console only.
    if (QFile::exists(previous) && !QFile::remove(previous)) {
      printToConsole(QStringLiteral("Could not initialize startup diagnostics: ") +
                     QStringLiteral("could not delete ") + previous);
      return;
    }
    QFile current(path);
    if (!current.rename(previous)) {
      printToConsole(QStringLiteral("Could not initialize startup diagnostics: ") +
                     current.errorString());
      return;
    }
  }
  // Recorded only after every step above has succeeded; the banner is the first line written to
  // the file.
  openLogPath() = path;
  log(kBanner);
}

void StartupDiagnostics::log(const QString& message, const std::optional<QString>& error,
                             const std::optional<QString>& stackTrace) {
  try {
    // setValue tells listeners only when the flag changes, so only the first matching report
    // notifies them.
    if (error && error->contains(kGraphicsFailureMarker)) {
      windowsWebViewGraphicsFailure().setValue(true);
    }
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The microsecond count is split in two: sinceEpoch 5123456 gives 5123 ms for the QDateTime
    // and 456 as the extra digits.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(sinceEpoch / 1000);
    const QString line =
        formatLine(time, static_cast<int>(sinceEpoch % 1000), message, error, stackTrace);
    printToConsole(line);

    const QString& path = openLogPath();
    if (path.isEmpty()) return;
    QFile file(path);
    const QByteArray bytes = line.toUtf8() + '\n';
    // A failure to open, a short write or a failed flush is reported on the console; the caller is
    // not told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
      printToConsole(QStringLiteral("Could not write startup diagnostics: ") + file.errorString());
    }
  } catch (const std::exception& e) {
    printToConsole(QStringLiteral("Could not write startup diagnostics: ") +
                   QString::fromUtf8(e.what()));
  }
}

void StartupDiagnostics::log(const QString& message, const std::exception_ptr& error,
                             const std::optional<QString>& stackTrace) {
  // A null exception pointer means the line has no error part.
  log(message, error ? std::optional<QString>(errorText(error)) : std::nullopt, stackTrace);
}

QString StartupDiagnostics::formatLine(const QDateTime& time, int microsecond,
                                       const QString& message, const std::optional<QString>& error,
                                       const std::optional<QString>& stackTrace) {
  QString line = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Sub-millisecond digits appear only when nonzero, padded to three: 7 turns ".123" into
  // ".123007", while 0 leaves ".123".
  if (microsecond != 0) line += QStringLiteral("%1").arg(microsecond, 3, 10, QLatin1Char('0'));
  line += QLatin1Char(' ') + message;
  if (error) line += QStringLiteral(" | ") + limitedMessage(*error, kErrorLimit);
  if (stackTrace) line += QStringLiteral(" | ") + limitedMessage(*stackTrace, kStackTraceLimit);
  static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
  // Line breaks from the message, error or stack trace collapse to one space per run (a "\r\n"
  // pair becomes a single space), so each report stays one line in the file.
  line.replace(lineBreaks, QStringLiteral(" "));
  return line;
}

QString StartupDiagnostics::limitedMessage(const QString& value, int maximumLength) {
  // For example, a 600-unit error with limit 500 becomes 503 units: the first 500 and "...".
  if (value.size() > maximumLength) return value.left(maximumLength) + QStringLiteral("...");
  return value;
}

QString StartupDiagnostics::safeUrl(const std::optional<QString>& value) {
  return safeUrl(QUrl(value.value_or(QString()), QUrl::TolerantMode));
}

QString StartupDiagnostics::safeUrl(const QUrl& url) {
  // An address that does not parse, or one without a scheme such as a bare host name, has no part
  // printed at all.
  if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("<invalid URL>");
  const QString scheme = url.scheme().toLower();
  QString host = url.host(QUrl::FullyEncoded).toLower();
  // A host containing a colon is an IPv6 address; the brackets keep it apart from the port.
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  QString result = scheme + QStringLiteral("://") + host;
  const int port = url.port();
  const bool defaultPort = (scheme == QLatin1String("http") && port == 80) ||
                           (scheme == QLatin1String("https") && port == 443);
  if (port >= 0 && !defaultPort) result += QLatin1Char(':') + QString::number(port);
  QString path = url.path(QUrl::FullyEncoded);
  // A path without a leading slash gets one so it does not run into the host.
  if (!path.isEmpty() && !path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  return result + path;
}

}  // namespace orvel
