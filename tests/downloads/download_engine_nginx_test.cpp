// The download engine against nginx, on the real clock: a lesson served
// slowly (limit_rate) whose worker is killed in the middle of the body, or
// stopped so that the body stalls. The download continues where it broke
// off, with a Range and nginx's own ETag in If-Range, and stores the whole
// lesson; nothing else is left in the store.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "common/async.h"
#include "downloads/download_engine.h"
#include "home_fakes.h"

using orvel::DownloadEngine;
using orvel::DownloadStore;

namespace {

// Turns the event loop until the condition holds or `seconds` pass (a
// guard against hanging, not a measure of time).
bool waitUntil(const std::function<bool()>& condition, int seconds = 60) {
  QDeadlineTimer guard(seconds * 1000);
  while (!condition() && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return condition();
}

class RecordingController : public orvel::testing::FakeController {
 public:
  std::vector<QString> scripts;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override {
    scripts.push_back(source);
    co_return QJsonValue();
  }
  bool reported(const QString& call) const {
    return std::any_of(scripts.begin(), scripts.end(),
                       [&call](const QString& s) { return s.contains(call); });
  }
};

// nginx serving `www` on 127.0.0.1 with one worker: plain requests at 64
// KiB/s, ranges at full speed. The access log has each answered request's
// status, Range and If-Range.
class Nginx {
 public:
  explicit Nginx(const QString& folder) : m_folder(folder) {
    QTcpServer probe;  // a free port
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    QFile conf(folder + "/nginx.conf");
    conf.open(QIODevice::WriteOnly);
    conf.write(QString(R"(worker_processes 1;
daemon off;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 64; }
http {
  log_format answers escape=none '$status "$http_range" $http_if_range';
  access_log %1/access.log answers;
  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;
  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;
  server {
    listen 127.0.0.1:%2;
    root %1/www;
    location / {
      set $limit_rate 64k;
      if ($http_range) { set $limit_rate 0; }
    }
  }
}
)")
                   .arg(folder)
                   .arg(m_port)
                   .toUtf8());
    conf.close();
    QDir().mkpath(folder + "/tmp");
    m_master.start("nginx", {"-p", folder, "-c", folder + "/nginx.conf"});
  }
  ~Nginx() {
    if (const qint64 worker = this->worker()) ::kill(static_cast<pid_t>(worker), SIGCONT);
    m_master.terminate();
    m_master.waitForFinished(10000);
  }
  bool started() {
    return m_master.waitForStarted(10000) && waitUntil([&] {
             QTcpSocket socket;
             socket.connectToHost(QHostAddress::LocalHost, m_port);
             return socket.waitForConnected(200) && worker() != 0;
           });
  }
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(m_port).arg(path);
  }
  // The worker's process id, 0 when it has none.
  qint64 worker() const {
    QFile children(QString("/proc/%1/task/%1/children").arg(m_master.processId()));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
  }
  QStringList answered() const {
    QFile log(m_folder + "/access.log");
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  QString m_folder;
  quint16 m_port = 0;
  QProcess m_master;
};

}  // namespace

TEST(DownloadEngineAgainstNginx, ABodyCutOrStalledIsContinuedWhereItBrokeOff) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // nginx's worker runs as an unprivileged user: it must read the lesson.
  ::chmod(root.path().toLocal8Bit().constData(), 0755);
  QDir().mkpath(root.path() + "/www");
  QByteArray lesson(4 << 20, Qt::Uninitialized);  // more than a minute at 64 KiB/s
  QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(lesson.data()), lesson.size() / 4);
  for (const char* name : {"/www/cut.mp4", "/www/stalled.mp4"}) {
    QFile file(root.path() + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lesson);
    file.close();
    ::chmod(file.fileName().toLocal8Bit().constData(), 0644);
  }
  Nginx nginx(root.path());
  ASSERT_TRUE(nginx.started()) << "nginx (scripts/setup installs nginx-light)";

  struct Case {
    const char* name;
    const char* path;
    // What happens to the worker once the body is under way; then, once
    // the attempt has failed, the stopped worker is ended (nginx starts a
    // new one).
    int signal;
  };
  for (const Case& c : {Case{"the worker is killed mid-body", "/cut.mp4", SIGKILL},
                        Case{"the worker stops mid-body: it stalls", "/stalled.mp4", SIGSTOP}}) {
    SCOPED_TRACE(c.name);
    const QString store = root.path() + "/store-" + QString(c.path).mid(1);
    RecordingController controller;
    orvel::HomeContext context;
    context.clock = &orvel::Clock::instance();
    context.controller = &controller;
    DownloadStore downloads([store] { return std::optional<QString>(store); });
    DownloadEngine engine(context, downloads);
    const QString url = nginx.url(c.path);
    std::optional<QJsonValue> answer;
    orvel::spawn(
        [](std::optional<QJsonValue>& answer, QCoro::Task<QJsonValue> task) -> QCoro::Task<> {
          answer = co_await std::move(task);
        }(answer, engine.handleDownloadEvent({QJsonObject{{"url", url}, {"token", "t"}}})));

    // The body is under way: the page was told of its progress.
    ASSERT_TRUE(waitUntil([&] { return controller.reported("onDownloadProgress("); }));
    const qint64 worker = nginx.worker();
    ASSERT_NE(worker, 0);
    ::kill(static_cast<pid_t>(worker), c.signal);
    // The attempt fails (at once, or at the stall limit) and its retry waits.
    ASSERT_TRUE(waitUntil([&] { return engine.activeClientCount() == 0; },
                          DownloadEngine::kStallLimit.count() + 60));
    if (c.signal == SIGSTOP) ::kill(static_cast<pid_t>(worker), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));

    EXPECT_EQ(*answer, QJsonValue(false)) << "the first attempt failed";
    EXPECT_TRUE(controller.reported("onDownloadComplete('" + url + "', true)"));
    const QString name = DownloadStore::hashName(url);
    QFile stored(store + "/" + name[0] + "/" + name[1] + "/" + name);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == lesson) << "the whole lesson, in order";
    EXPECT_EQ(QDir(store + "/" + name[0] + "/" + name[1]).entryList(QDir::Files | QDir::Hidden),
              QStringList{name});
  }
  // The broken answers are not logged (their worker ended); each retry
  // asked for the rest, guarded by nginx's ETag, and got it.
  const QStringList answered = nginx.answered();
  ASSERT_EQ(answered.size(), 2) << answered.join('\n').toStdString();
  for (const QString& line : answered) {
    EXPECT_TRUE(QRegularExpression(R"(^206 "bytes=[1-9][0-9]*-" "[0-9a-f]+-[0-9a-f]+"$)")
                    .match(line)
                    .hasMatch())
        << line.toStdString();
  }
}
