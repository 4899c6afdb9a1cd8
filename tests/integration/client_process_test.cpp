// The built client as a process: start-up into the application root, the
// failure screen when ".env" is missing, and the exit codes.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

// Waits (bounded) until the file holds the text. Not a timing assertion: the
// bound only keeps a broken client from hanging the suite.
bool waitForText(const QString& path, const QString& text, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < limitMs) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text)) return true;
    QThread::msleep(50);
  }
  return false;
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes a picture of the X screen when there is one. The tests of this
// file run one at a time, so the screen shows this test's client alone.
void screenshot(const QString& name) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
  const QString import = QStandardPaths::findExecutable("import");
  if (import.isEmpty()) return;
  QDir().mkpath(ORVEL_SCREENSHOT_DIR);
  QThread::msleep(700);  // let the window finish painting
  QProcess capture;
  capture.start(import, {"-window", "root", QString(ORVEL_SCREENSHOT_DIR) + "/" + name + ".png"});
  if (!capture.waitForFinished(10000)) capture.kill();
}

class ClientProcess : public ::testing::Test {
 protected:
  void start(const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", m_home.path());
    env.insert("XDG_STATE_HOME", m_home.path() + "/state");
    env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
    env.insert("XDG_DATA_HOME", m_home.path() + "/data");
    if (env.value("DISPLAY").isEmpty()) env.insert("QT_QPA_PLATFORM", "offscreen");
    // No session bus: no keyring prompt over the window, the secure store's
    // fallbacks apply.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.path() + "/no-bus");
    // The browser engine's sandbox cannot start for root; tests only.
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    m_process.setProcessEnvironment(env);
    m_process.setProgram(program);
    // Forwarded, not buffered: an unread pipe would fill up and stall the client.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted());
  }
  int terminateAndWait() {
    // An ended process has no id, and kill(0) would signal this test's
    // whole process group (ctest, Xvfb, the runner).
    const auto pid = static_cast<pid_t>(m_process.processId());
    if (pid > 0) ::kill(pid, SIGTERM);
    EXPECT_TRUE(m_process.waitForFinished(20000));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    return m_process.exitCode();
  }
  void TearDown() override {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  QString logPath() const { return m_home.path() + "/Orvel/logs/startup.log"; }

  QTemporaryDir m_home;
  QProcess m_process;
};

TEST_F(ClientProcess, StartsIntoTheApplicationRootAndExitsWithZeroWhenClosed) {
  start(QString(ORVEL_BIN_DIR) + "/orvel");
  ASSERT_TRUE(waitForText(logPath(), "Running application root.")) << readAll(logPath()).toStdString();
  screenshot("client_started");
  EXPECT_EQ(terminateAndWait(), 0);
  const QString log = readAll(logPath());
  EXPECT_TRUE(log.contains(" ===== Orvel startup session =====\n"));
  EXPECT_TRUE(log.contains("Environment configuration loaded for "));
  EXPECT_FALSE(log.contains("Environment configuration failed."));
}

TEST_F(ClientProcess, AMissingEnvironmentFileShowsTheFailureScreenAndLogsWhy) {
  start(QString(ORVEL_NOENV_DIR) + "/orvel");
  ASSERT_TRUE(waitForText(logPath(), "Environment configuration failed."));
  screenshot("startup_failure");
  EXPECT_TRUE(readAll(logPath()).contains("Environment configuration failed. | The environment file \".env\" was not found."));
  EXPECT_FALSE(readAll(logPath()).contains("Running application root."));
  EXPECT_EQ(terminateAndWait(), 0);
}

TEST_F(ClientProcess, ExitsWithOneWhenTheCoreCannotBeLoaded) {
  QTemporaryDir bin;
  for (const char* name : {"orvel", "liborvel_engine.so"}) {
    ASSERT_TRUE(QFile::copy(QString(ORVEL_BIN_DIR) + "/" + name, bin.path() + "/" + name));
  }
  QFile(bin.path() + "/orvel").setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
  QDir(bin.path()).mkdir("data");  // a data folder without app.so
  start(bin.path() + "/orvel");
  ASSERT_TRUE(m_process.waitForFinished(20000));
  EXPECT_EQ(m_process.exitCode(), 1);
}

}  // namespace
