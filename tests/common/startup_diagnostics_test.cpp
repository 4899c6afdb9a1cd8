/*
 * Tests StartupDiagnostics, a set of static functions that turn a report into one log line, strip
 * URLs down to scheme, host, port and path, limit long texts, and place the log under LOCALAPPDATA
 * with fallbacks. initialize() rotates a log above 1 MiB, writes a session banner, and then lets
 * log() append. log() also raises a flag when an error has the exact text of a graphics failure.
 * The fixture points LOCALAPPDATA at a temporary folder and restores both environment variables
 * afterwards. resetForTesting() runs before and after each test, so each one starts like a fresh
 * process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/startup_diagnostics.h"

using orvel::StartupDiagnostics;

namespace {

// Returns empty when the file cannot be opened, so a missing log compares as empty text.
QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Creates the parent folders, then replaces the file with size bytes of 'x'.
void writeBytes(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray(size, 'x'));
}

// A private LOCALAPPDATA and a diagnostics log as in a fresh process.
class DiagnosticsFixture : public ::testing::Test {
 protected:
  // Both variables are saved because the tests change either one.
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    m_savedLocal = qgetenv("LOCALAPPDATA");
    m_savedState = qgetenv("XDG_STATE_HOME");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    StartupDiagnostics::resetForTesting();
  }
  void TearDown() override {
    qputenv("LOCALAPPDATA", m_savedLocal);
    qputenv("XDG_STATE_HOME", m_savedState);
    StartupDiagnostics::resetForTesting();
  }
  QString logFile() const { return m_root.path() + "/Orvel/logs/startup.log"; }
  QString previousFile() const { return m_root.path() + "/Orvel/logs/startup.previous.log"; }

  QTemporaryDir m_root;
  QByteArray m_savedLocal, m_savedState;
};

// ---- line format ------------------------------------------------------------

struct LineCase {
  const char* name;
  int microsecond;
  QString message;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  QString expected;  // after the "2025-01-31T14:05:09.123" prefix
};

class LineFormat : public ::testing::TestWithParam<LineCase> {};

// The microsecond count follows the milliseconds as three zero-padded digits only when it is
// non-zero: 456 gives ".123456", 7 gives ".123007", and 0 adds nothing. The error and the stack
// follow after " | ".
TEST_P(LineFormat, BuildsOneLine) {
  const auto& c = GetParam();
  const QDateTime time(QDate(2025, 1, 31), QTime(14, 5, 9, 123));
  EXPECT_EQ(StartupDiagnostics::formatLine(time, c.microsecond, c.message, c.error, c.stackTrace),
            QStringLiteral("2025-01-31T14:05:09.123") + c.expected);
}

// Runs of line breaks fold into one space ("a\r\nb\n\n\nc\rd" gives "a b c d"). An error longer
// than 500 units is cut to 500 plus "...", and a stack is cut to 1200 plus "...".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFormat,
    ::testing::Values(
        LineCase{"plain", 0, "Started.", {}, {}, " Started."},
        LineCase{"microseconds", 456, "Started.", {}, {}, "456 Started."},
        LineCase{"microsecondsPadded", 7, "x", {}, {}, "007 x"},
        LineCase{"error", 0, "Failed.", QString("boom"), {}, " Failed. | boom"},
        LineCase{"errorAndStack", 0, "Failed.", QString("boom"), QString("#0 main"),
                 " Failed. | boom | #0 main"},
        LineCase{"stackWithoutError", 0, "Failed.", {}, QString("#0"), " Failed. | #0"},
        LineCase{"lineBreaksFolded", 0, "a\r\nb\n\n\nc\rd", QString("e1\r\ne2"), QString("s1\ns2"),
                 " a b c d | e1 e2 | s1 s2"},
        LineCase{"error500Whole", 0, "m", QString(500, 'e'), {}, " m | " + QString(500, 'e')},
        LineCase{"error501Cut", 0, "m", QString(501, 'e'), {}, " m | " + QString(500, 'e') + "..."},
        LineCase{"stack5000Cut", 0, "m", {}, QString(5000, 's'),
                 " m | " + QString(1200, 's') + "..."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- safeUrl and limitedMessage --------------------------------------------

TEST(SafeUrl, KeepsSchemeHostPortAndPathOnly) {
  // Drops the user info, query and fragment, lowercases the scheme and host, and drops the
  // scheme's default port while keeping any other. A relative, empty, absent or malformed input
  // gives "<invalid URL>".
  const std::vector<std::pair<std::optional<QString>, QString>> cases = {
      {QString("https://app.example.com/auth/google/verified?id_token=secret#frag"),
       "https://app.example.com/auth/google/verified"},
      {QString("HTTPS://User:Pw@App.Example.COM:8443/a/b?q=1"), "https://app.example.com:8443/a/b"},
      {QString("http://example.com:80/x"), "http://example.com/x"},
      {QString("https://example.com:443"), "https://example.com"},
      {QString("http://127.0.0.1:5173/"), "http://127.0.0.1:5173/"},
      {QString("mailto:someone@example.com"), "mailto:///someone@example.com"},
      {QString("file:///home/user/a.txt"), "file:///home/user/a.txt"},
      {QString("example.com/path"), "<invalid URL>"},
      {QString(""), "<invalid URL>"},
      {std::nullopt, "<invalid URL>"},
      {QString("http://[::1"), "<invalid URL>"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(StartupDiagnostics::safeUrl(input), expected) << input.value_or("<absent>").toStdString();
  }
}

// With the default limit, 600 units become 500 plus "...", which is 503. The limit of 2 keeps both
// halves of the emoji's surrogate pair.
TEST(LimitedMessage, CutsAtTheLimitInCodeUnits) {
  EXPECT_EQ(StartupDiagnostics::limitedMessage("abc", 3), "abc");
  EXPECT_EQ(StartupDiagnostics::limitedMessage("abcd", 3), "abc...");
  EXPECT_EQ(StartupDiagnostics::limitedMessage("", 0), "");
  // An emoji is two UTF-16 code units; the limit counts units, not characters.
  EXPECT_EQ(StartupDiagnostics::limitedMessage(QString::fromUtf8("😀x"), 2), QString::fromUtf8("😀..."));
  EXPECT_EQ(StartupDiagnostics::limitedMessage(QString(600, 'a')).size(), 503);
}

// ---- location, rotation and writing ---------------------------------------------

TEST_F(DiagnosticsFixture, LocationFollowsLocalAppDataAndFallsBackWhenBlank) {
  // A LOCALAPPDATA that is empty, blank or unset falls back to XDG_STATE_HOME, and then to
  // ~/.local/state.
  EXPECT_EQ(StartupDiagnostics::logPath(), logFile());

  QTemporaryDir state;
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  for (const char* blank : {"", "   ", "\t"}) {
    qputenv("LOCALAPPDATA", blank);
    EXPECT_EQ(StartupDiagnostics::logPath(), state.path() + "/Orvel/logs/startup.log") << blank;
  }
  qunsetenv("LOCALAPPDATA");
  EXPECT_EQ(StartupDiagnostics::logPath(), state.path() + "/Orvel/logs/startup.log");

  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(StartupDiagnostics::logPath(), QDir::homePath() + "/.local/state/Orvel/logs/startup.log");

  // A usable value is taken as it is, surrounding spaces included.
  qputenv("LOCALAPPDATA", " /x ");
  EXPECT_EQ(StartupDiagnostics::logPath(), " /x /Orvel/logs/startup.log");
}

// A report logged before initialize() is dropped and creates no file. After it, the banner comes
// first, and lines end in "\n" alone.
TEST_F(DiagnosticsFixture, InitializeWritesTheBannerFirstAndAppendsReports) {
  StartupDiagnostics::log("before initialize");
  EXPECT_FALSE(QFile::exists(logFile()));

  StartupDiagnostics::initialize();
  StartupDiagnostics::log("second", QString("err"));
  const QStringList lines = readAll(logFile()).split('\n');
  ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest after the last "\n"
  EXPECT_TRUE(lines[0].endsWith(" ===== Orvel startup session ====="));
  EXPECT_TRUE(lines[1].endsWith(" second | err"));
  EXPECT_EQ(lines[2], "");
  EXPECT_FALSE(readAll(logFile()).contains("before initialize"));
  EXPECT_FALSE(readAll(logFile()).contains('\r'));
}

// Exactly 1 MiB (1048576 bytes) stays in place and is appended to. One byte more replaces the old
// 10-byte previous file, and the new log holds only the banner.
TEST_F(DiagnosticsFixture, RotatesOnlyAboveOneMebibyte) {
  struct Case {
    qint64 size;
    bool rotated;
  };
  for (const Case c : {Case{1048576, false}, Case{1048577, true}}) {
    QDir(m_root.path() + "/Orvel").removeRecursively();
    writeBytes(previousFile(), 10);  // an older previous file
    writeBytes(logFile(), c.size);
    // Resets before each initialize() so each round starts as a new session.
    StartupDiagnostics::resetForTesting();
    StartupDiagnostics::initialize();

    const QString current = readAll(logFile());
    if (c.rotated) {
      EXPECT_EQ(QFileInfo(previousFile()).size(), c.size);
      const QStringList lines = current.split('\n', Qt::SkipEmptyParts);
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines[0].endsWith(" ===== Orvel startup session ====="));
    } else {
      EXPECT_EQ(QFileInfo(previousFile()).size(), 10);
      EXPECT_GT(QFileInfo(logFile()).size(), c.size);
    }
  }
}

// Neither initialize() nor log() fails when the folder cannot be made, and logPath() still gives
// the computed path.
TEST_F(DiagnosticsFixture, AFolderThatCannotBeMadeLeavesTheLogClosedButKeepsThePath) {
  // LOCALAPPDATA names a file, so "Orvel/logs" cannot be created under it.
  const QString blocker = m_root.path() + "/not-a-folder";
  writeBytes(blocker, 1);
  qputenv("LOCALAPPDATA", blocker.toUtf8());
  StartupDiagnostics::initialize();
  StartupDiagnostics::log("still running");
  EXPECT_EQ(StartupDiagnostics::logPath(), blocker + "/Orvel/logs/startup.log");
}

// A folder in the file's place makes the append fail. Once the folder is removed, the next report
// creates the file again, so a failure does not close the log for good.
TEST_F(DiagnosticsFixture, AFailedAppendIsRetriedByTheNextReport) {
  StartupDiagnostics::initialize();
  QFile::remove(logFile());
  QDir().mkpath(logFile());  // a folder where the file should be: appends fail
  StartupDiagnostics::log("lost");
  QDir(logFile()).removeRecursively();
  StartupDiagnostics::log("kept");
  EXPECT_TRUE(readAll(logFile()).contains(" kept"));
  EXPECT_FALSE(readAll(logFile()).contains("lost"));
}

// The match is case-sensitive and may sit anywhere in the error, even past the 500 units a line
// keeps. The listener hears only the first match, and a new session clears the flag.
TEST_F(DiagnosticsFixture, GraphicsFailureNotifiesOnceAndOnlyForTheExactText) {
  StartupDiagnostics::initialize();
  int notified = 0;
  auto& flag = StartupDiagnostics::windowsWebViewGraphicsFailure();
  const auto id = flag.addListener([&] { ++notified; });
  StartupDiagnostics::log("x", QString("graphics context is not valid"));  // wrong case
  EXPECT_FALSE(flag.value());
  StartupDiagnostics::log("x", QString("E: Graphics Context is not valid (0x8)"));
  StartupDiagnostics::log("x", QString(600, 'a') + "Graphics Context is not valid");
  EXPECT_TRUE(flag.value());
  EXPECT_EQ(notified, 1);
  StartupDiagnostics::initialize();  // a new session starts clear
  EXPECT_FALSE(flag.value());
  flag.removeListener(id);
}

}  // namespace
