#pragma once

// A private D-Bus session for one test process, optionally with an unlocked
// gnome-keyring secret service in it. Must be set up before anything in the
// process talks to the session bus: the bus address is read once.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace orvel::testing {

class SecretServiceSession {
 public:
  static bool keyringInstalled() {
    return !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() &&
           !QStandardPaths::findExecutable("dbus-daemon").isEmpty();
  }

  // A bus address where no bus listens: every call fails at once.
  void startUnreachable() {
    useHome();
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_root.path() + "/no-bus").toUtf8());
  }

  // A private bus with an unlocked keyring. Returns an error text, empty on success.
  QString startKeyring() {
    useHome();
    const QString socket = m_root.path() + "/bus";
    m_bus.setProgram("dbus-daemon");
    m_bus.setArguments({"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
    m_bus.start();
    if (!m_bus.waitForStarted(5000)) return "dbus-daemon did not start";
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
    if (!QFile::exists(socket)) return "dbus-daemon did not listen";
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());

    QProcess unlock;
    unlock.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
    unlock.write("orvel-test");
    unlock.closeWriteChannel();
    if (!unlock.waitForFinished(10000) || unlock.exitCode() != 0) return "the keyring did not unlock";
    QProcess start;
    start.start("gnome-keyring-daemon", {"--start", "--components=secrets"});
    if (!start.waitForFinished(10000) || start.exitCode() != 0) return "the keyring did not start";
    return {};
  }

  ~SecretServiceSession() {
    // The keyring leaves with its bus.
    if (m_bus.state() != QProcess::NotRunning) {
      m_bus.terminate();
      m_bus.waitForFinished(5000);
    }
    for (const auto& [name, value] : m_saved) qputenv(name, value);
  }

 private:
  // Keyrings, settings and runtime files of this session only.
  void useHome() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
      m_saved.emplace_back(name, qgetenv(name));
    }
    const QString runtime = m_root.path() + "/run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", m_root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_root.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_root.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  }

 public:
  QString root() const { return m_root.path(); }

 private:
  QTemporaryDir m_root;
  QProcess m_bus;
  std::vector<std::pair<const char*, QByteArray>> m_saved;
};

}  // namespace orvel::testing
