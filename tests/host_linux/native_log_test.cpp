/*
 * Checks the host's native log. NativeLogLine formats one line from a broken-down local time, a
 * process id and a message. WriteNativeLog appends such lines to host-native.log under Orvel/logs,
 * inside the folder that NativeLogFolder picks: LOCALAPPDATA, or XDG_STATE_HOME when LOCALAPPDATA
 * is blank. The fixture points LOCALAPPDATA at a temporary folder and clears both variables
 * afterwards, so each test sees only what it set.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include "native_log.h"

namespace orvel::host {
namespace {

class NativeLog : public ::testing::Test {
 protected:
  void SetUp() override { qputenv("LOCALAPPDATA", m_home.path().toUtf8()); }
  void TearDown() override {
    qunsetenv("LOCALAPPDATA");
    qunsetenv("XDG_STATE_HOME");
  }
  // Returns an empty array when the file cannot be opened, so a log that was never created
  // compares equal to no content.
  QByteArray log() const {
    QFile file(m_home.path() + "/Orvel/logs/host-native.log");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir m_home;
};

TEST(NativeLogLine, HasTheLocalTimeTheProcessIdTheMessageAndCrLf) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give 2025-03. Single-digit fields
  // come out zero-padded, as in 09:04:05.
  time.tm_year = 125;
  time.tm_mon = 2;
  time.tm_mday = 7;
  time.tm_hour = 9;
  time.tm_min = 4;
  time.tm_sec = 5;
  EXPECT_EQ(NativeLogLine(time, 4312, "Running executable: /opt/orvel"),
            "2025-03-07T09:04:05 pid=4312 Running executable: /opt/orvel\r\n");
}

TEST_F(NativeLog, CreatesItsFoldersAndAppendsOneUtf8LinePerCall) {
  const std::string message = "Running executable: /opt/اورل/orvel";
  WriteNativeLog(message);
  // The embedded newline is written unchanged; only the line end becomes CRLF, which is why the
  // pattern expects "two\nlines\r\n".
  WriteNativeLog("two\nlines");
  const QString text = QString::fromUtf8(log());
  // Anchored at both ends and filled with this process's pid, so the file must hold exactly these
  // two lines in call order and nothing else.
  const QRegularExpression line(QStringLiteral(
      "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d pid=%1 Running executable: /opt/اورل/orvel\r\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d pid=%1 two\nlines\r\n$").arg(::getpid()));
  EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST_F(NativeLog, KeepsEarlierContentAndDropsMessagesThatAreNotUtf8) {
  ASSERT_TRUE(QDir().mkpath(m_home.path() + "/Orvel/logs"));
  QFile existing(m_home.path() + "/Orvel/logs/host-native.log");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("earlier\r\n");
  existing.close();
  // The rejected message adds nothing, and opening the file for it does not truncate what was
  // already there.
  WriteNativeLog("bad \xC3\x28 bytes");
  EXPECT_EQ(log(), QByteArray("earlier\r\n"));
  WriteNativeLog("next");
  EXPECT_TRUE(log().startsWith("earlier\r\n"));
  EXPECT_TRUE(log().endsWith(" next\r\n"));
}

TEST_F(NativeLog, ABlankLocalAppDataFallsBackToTheStateFolder) {
  QTemporaryDir state;
  // Two spaces count as blank, not as a folder name.
  qputenv("LOCALAPPDATA", "  ");
  qputenv("XDG_STATE_HOME", (state.path() + "/fresh/state").toUtf8());
  EXPECT_EQ(NativeLogFolder(), (state.path() + "/fresh/state/Orvel/logs").toStdString());
  WriteNativeLog("hello");
  EXPECT_TRUE(QFile::exists(state.path() + "/fresh/state/Orvel/logs/host-native.log"));
}

}  // namespace
}  // namespace orvel::host
