// The built host as real processes under one private user environment:
// single instance, link hand-off to the first instance, a stale socket,
// concurrent starts, the scheme entry after a move, exit codes, native log.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

const QString kProgram = QStringLiteral(ORVEL_BIN_DIR "/orvel");

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("LOCALAPPDATA", m_home.path() + "/local");
    m_env.insert("XDG_STATE_HOME", m_home.path() + "/state");
    m_env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
    m_env.insert("XDG_DATA_HOME", m_home.path() + "/data");
    m_env.insert("XDG_RUNTIME_DIR", m_home.path());  // QTemporaryDir is 0700
    if (m_env.value("DISPLAY").isEmpty()) m_env.insert("QT_QPA_PLATFORM", "offscreen");
    // An instance goes on to start the browser engine, whose sandbox cannot
    // start for root (the build machines); tests only.
    m_env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void TearDown() override {
    for (auto& process : m_processes) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
      }
    }
  }

  QProcess* start(const QStringList& arguments, const QString& program = kProgram) {
    auto& process = m_processes.emplace_back(std::make_unique<QProcess>());
    process->setProcessEnvironment(m_env);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    EXPECT_TRUE(process->waitForStarted());
    return process.get();
  }
  // Exit code of a process that must end by itself.
  int finish(QProcess* process) {
    EXPECT_TRUE(process->waitForFinished(20000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    return process->exitCode();
  }
  int terminate(QProcess* process) {
    // A process that has already ended has no id: kill(0) would signal
    // this test's whole process group (ctest, Xvfb, the runner).
    const auto pid = static_cast<pid_t>(process->processId());
    if (pid > 0) ::kill(pid, SIGTERM);
    return finish(process);
  }
  // Collects the process's standard error until it holds the text (bounded).
  bool waitForError(QProcess* process, const QString& text) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
      process->waitForReadyRead(100);
      m_errors[process] += QString::fromUtf8(process->readAllStandardError());
      if (m_errors[process].contains(text)) return true;
      if (process->state() == QProcess::NotRunning) break;
    }
    ADD_FAILURE() << "no \"" << text.toStdString() << "\" from " << process->arguments().join(' ').toStdString()
                  << (process->state() == QProcess::NotRunning
                          ? " (ended with " + std::to_string(process->exitCode()) + ")"
                          : std::string(" (still running)"))
                  << "; its standard error:\n" << m_errors[process].toStdString();
    return false;
  }
  QString nativeLog() const { return readAll(m_home.path() + "/local/Orvel/logs/host-native.log"); }
  // The instance socket of this test's settings folder: the one file in
  // the instance folder that ends in ".sock" once an instance ran.
  QString socketPath() const {
    const QStringList sockets = QDir(m_home.path() + "/orvel").entryList({"*.sock"}, QDir::System);
    return sockets.size() == 1 ? m_home.path() + "/orvel/" + sockets.first() : QString();
  }

  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  std::vector<std::unique_ptr<QProcess>> m_processes;
  std::map<QProcess*, QString> m_errors;
};

TEST_F(HostProcess, LaterStartsHandTheirLinksToTheFirstInstanceInOrderAndExitWithZero) {
  QProcess* first = start({"orvel://open/first"});
  ASSERT_TRUE(waitForError(first, "Received link orvel://open/first."));
  ASSERT_TRUE(waitForError(first, "Running application root."));

  EXPECT_EQ(finish(start({})), 0);  // no link: the window is brought forward
  EXPECT_EQ(finish(start({"orvel://open/second?token=secret"})), 0);
  EXPECT_EQ(finish(start({"orvel://open/third"})), 0);
  // xdg-open reaches scheme handlers only on a display (Xvfb in scripts/test).
  const bool display = !m_env.value("DISPLAY").isEmpty();
  if (display) {
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    ASSERT_FALSE(xdgOpen.isEmpty()) << "scripts/setup installs xdg-utils";
    QProcess opener;
    opener.setProcessEnvironment(m_env);
    opener.start(xdgOpen, {"orvel://open/through-xdg-open"});
    ASSERT_TRUE(opener.waitForFinished(20000));
    EXPECT_EQ(opener.exitCode(), 0);
  }
  ASSERT_TRUE(waitForError(first, display ? "Received link orvel://open/through-xdg-open."
                                          : "Received link orvel://open/third."));
  EXPECT_EQ(first->state(), QProcess::Running);
  const QString& errors = m_errors[first];
  const auto second = errors.indexOf("Received link orvel://open/second.");
  const auto third = errors.indexOf("Received link orvel://open/third.");
  EXPECT_LT(errors.indexOf("Received link orvel://open/first."), second);
  EXPECT_LT(second, third);
  EXPECT_FALSE(errors.contains("secret"));  // logs never carry the query

  const qint64 firstPid = first->processId();
  EXPECT_EQ(terminate(first), 0);
  // One line per engine start: the later starts never got that far.
  const QRegularExpression line(QStringLiteral(
      "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d pid=%1 Running executable: %2\r\n$")
      .arg(firstPid).arg(QRegularExpression::escape(QFileInfo(kProgram).canonicalFilePath())));
  EXPECT_TRUE(line.match(nativeLog()).hasMatch()) << nativeLog().toStdString();
  // The session's end saved the placement: the default one.
  const QString settings = readAll(m_home.path() + "/config/Orvel/Orvel.ini");
  EXPECT_TRUE(settings.contains("[WindowState]")) << settings.toStdString();
  EXPECT_TRUE(settings.contains("Maximized=0"));
}

TEST_F(HostProcess, ASocketLeftByACrashedInstanceIsTakenOver) {
  QProcess* crashed = start({});
  ASSERT_TRUE(waitForError(crashed, "Running application root."));
  crashed->kill();  // SIGKILL: no clean-up
  crashed->waitForFinished();
  ASSERT_FALSE(socketPath().isEmpty()) << "the crashed instance left its socket";

  QProcess* first = start({});
  ASSERT_TRUE(waitForError(first, "Running application root."));
  QProcess* second = start({"orvel://open/after-the-crash"});
  EXPECT_EQ(finish(second), 0);
  EXPECT_TRUE(waitForError(first, "Received link orvel://open/after-the-crash."));
  EXPECT_EQ(terminate(first), 0);
}

TEST_F(HostProcess, TwoStartsAtOnceLeaveExactlyOneInstance) {
  QProcess* a = start({});
  QProcess* b = start({});
  QElapsedTimer timer;
  timer.start();
  while (!a->waitForFinished(50) && !b->waitForFinished(50) && timer.elapsed() < 20000) {
  }
  QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
  QProcess* running = ended == a ? b : a;
  ASSERT_EQ(ended->state(), QProcess::NotRunning);
  EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(ended->exitCode(), 0);
  EXPECT_FALSE(running->waitForFinished(500));  // still running
  EXPECT_EQ(terminate(running), 0);
}

TEST_F(HostProcess, TheSchemeEntryFollowsTheProgramAndAMissingCoreExitsWithOne) {
  QString lastPath;
  for (const char* folder : {"first", "moved"}) {
    const QString bin = m_home.path() + "/" + folder;
    ASSERT_TRUE(QDir().mkpath(bin + "/data"));  // a data folder without app.so
    for (const char* name : {"orvel", "liborvel_engine.so"}) {
      ASSERT_TRUE(QFile::copy(QString(ORVEL_BIN_DIR) + "/" + name, bin + "/" + name));
    }
    EXPECT_EQ(finish(start({}, bin + "/orvel")), 1);
    const QString entry = readAll(m_home.path() + "/data/applications/orvel.desktop");
    EXPECT_TRUE(entry.contains("\nExec=" + bin + "/orvel %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/orvel;\n"));
    lastPath = bin;
  }
  EXPECT_TRUE(readAll(m_home.path() + "/config/mimeapps.list").contains("x-scheme-handler/orvel=orvel.desktop\n"));
  EXPECT_EQ(nativeLog(), "");  // no engine started
  // The failed start let go of the instance lock: the next start runs.
  QProcess* next = start({});
  ASSERT_TRUE(waitForError(next, "Running application root."));
  EXPECT_EQ(terminate(next), 0);
}

}  // namespace
