// The download engine against a real loopback HTTP server, with time on a
// fake clock: storing, progress, retries after 1, 2 and 4 seconds, disposal,
// removal and file content.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/async.h"
#include "common/javascript_string.h"
#include "downloads/download_engine.h"
#include "fake_clock.h"
#include "home_fakes.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::DownloadEngine;
using orvel::DownloadStore;
using orvel::HomeContext;
using orvel::testing::FakeClock;
using orvel::testing::FakeController;
using orvel::testing::syncWait;

namespace {

// Turns the event loop until the condition holds (a guard against hanging,
// not a measure of time).
bool waitUntil(const std::function<bool()>& condition) {
  QDeadlineTimer guard(20000);
  while (!condition() && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return condition();
}

// An HTTP server on 127.0.0.1 that hands each request's socket to the test.
class ScriptedServer {
 public:
  std::function<void(QTcpSocket*, int index)> respond;
  std::vector<QTcpSocket*> sockets;

  ScriptedServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_pending[socket] += socket->readAll();
          if (!m_pending[socket].contains("\r\n\r\n")) return;
          m_pending[socket].clear();
          sockets.push_back(socket);
          respond(socket, static_cast<int>(sockets.size()) - 1);
        });
      }
    });
  }
  QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }
  int requests() const { return static_cast<int>(sockets.size()); }

  static void answer(QTcpSocket* socket, int status, const QByteArray& body, bool withLength = true) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    head += withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "Connection: close\r\n";
    socket->write(head + "\r\n" + body);
    if (!withLength) socket->disconnectFromHost();
  }

 private:
  QTcpServer m_server;
  std::map<QTcpSocket*, QByteArray> m_pending;
};

// Records the scripts the engine runs in the page.
class RecordingController : public FakeController {
 public:
  std::vector<QString> scripts;
  QCoro::Task<QJsonValue> evaluateJavascript(QString source) override {
    scripts.push_back(source);
    co_return QJsonValue();
  }
};

class DownloadEngineTest : public ::testing::Test {
 protected:
  DownloadEngineTest() {
    m_context.clock = &m_clock;
    m_context.controller = &m_controller;
  }

  // Starts a download event; the answer arrives in `result`.
  void startDownload(const QString& url) {
    QJsonArray args{QJsonObject{{"url", url}, {"token", "t"}}};
    orvel::spawn([](DownloadEngineTest* self, QCoro::Task<QJsonValue> task) -> QCoro::Task<> {
      self->result = co_await std::move(task);
    }(this, m_engine.handleDownloadEvent(args)));
  }
  QString storedPath(const QString& url) {
    const QString name = DownloadStore::hashName(url);
    return m_root.path() + "/" + name[0] + "/" + name[1] + "/" + name;
  }
  // The attempt has ended and the retry's delay runs.
  bool waitingForRetry() const { return m_engine.activeClientCount() == 0 && m_clock.pendingTimers() == 1; }
  QStringList filesInStore() const {
    QStringList files;
    for (const QString& first : QDir(m_root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      for (const QString& second : QDir(m_root.path() + "/" + first).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        files += QDir(m_root.path() + "/" + first + "/" + second).entryList(QDir::Files | QDir::Hidden);
      }
    }
    return files;
  }
  std::vector<QString> completions() const {
    std::vector<QString> out;
    for (const auto& s : m_controller.scripts) {
      if (s.contains("onDownloadComplete(")) out.push_back(s.mid(s.indexOf("window.onDownloadComplete(")));
    }
    return out;
  }
  std::vector<QString> progress() const {
    std::vector<QString> out;
    for (const auto& s : m_controller.scripts) {
      if (s.contains("onDownloadProgress(")) out.push_back(s.mid(s.lastIndexOf(", ") + 2).chopped(1));
    }
    return out;
  }

  QTemporaryDir m_root;
  FakeClock m_clock;
  RecordingController m_controller;
  HomeContext m_context;
  DownloadStore m_store{[this] { return std::optional<QString>(m_root.path()); }};
  DownloadEngine m_engine{m_context, m_store};
  ScriptedServer m_server;
  std::optional<QJsonValue> result;
};

}  // namespace

TEST_F(DownloadEngineTest, StoresTheBodyAndReportsProgressAtMostEvery500ms) {
  const QString url = m_server.url("/lesson.mp4");
  m_server.respond = [](QTcpSocket* socket, int) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\na");
  };
  startDownload(url);
  ASSERT_TRUE(waitUntil([&] { return m_server.requests() == 1; }));
  QTcpSocket* socket = m_server.sockets[0];
  socket->flush();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  m_clock.advance(600ms);
  socket->write("b");  // 2 of 4 after 600 ms: reported
  ASSERT_TRUE(waitUntil([&] { return !progress().empty(); }));
  m_clock.advance(100ms);
  socket->write("cd");  // within 500 ms of the last report: not reported
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));

  EXPECT_EQ(*result, QJsonValue(true));
  EXPECT_EQ(progress(), std::vector<QString>{"0.5"});
  QFile file(storedPath(url));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "abcd");
  EXPECT_EQ(completions(), std::vector<QString>{"window.onDownloadComplete('" + url + "', true)"});
  EXPECT_EQ(filesInStore().size(), 1);  // no temporary file left
  EXPECT_EQ(m_engine.activeClientCount(), 0);

  // Asked again: already stored, nothing fetched.
  result.reset();
  startDownload(url + "?again=1");
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QJsonValue(true));
  EXPECT_EQ(m_server.requests(), 1);
  EXPECT_EQ(completions().back(), "window.onDownloadComplete('" + url + "?again=1', true, 'exists')");
}

TEST_F(DownloadEngineTest, ABodyWithoutDeclaredLengthIsStoredWithoutProgress) {
  const QString url = m_server.url("/no-length.ts");
  m_server.respond = [](QTcpSocket* socket, int) { ScriptedServer::answer(socket, 200, "xyz", false); };
  startDownload(url);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QJsonValue(true));
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(completions().size(), 1u);
  EXPECT_TRUE(QFile::exists(storedPath(url)));
}

TEST_F(DownloadEngineTest, FailedAnswersAreRetriedAfter1_2And4SecondsThenReported) {
  for (const int status : {206, 404, 500, 0 /* dropped mid-body */}) {
    SCOPED_TRACE(status);
    m_controller.scripts.clear();
    result.reset();
    const QString url = m_server.url(QString("/fail-%1.mp4").arg(status));
    const int before = m_server.requests();
    m_server.respond = [status](QTcpSocket* socket, int) {
      if (status == 0) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
        socket->flush();
        socket->disconnectFromHost();
      } else {
        ScriptedServer::answer(socket, status, "body");
      }
    };
    startDownload(url);
    int attempts = 0;
    for (const auto delay : {1000ms, 2000ms, 4000ms}) {
      ++attempts;
      ASSERT_TRUE(waitUntil([&] { return m_server.requests() - before == attempts && waitingForRetry(); }));
      m_clock.advance(delay - 1ms);
      EXPECT_EQ(m_server.requests() - before, attempts);  // not yet
      m_clock.advance(1ms);
      ASSERT_TRUE(waitUntil([&] { return m_server.requests() - before == attempts + 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QJsonValue(false));
    EXPECT_EQ(m_server.requests() - before, 4);
    EXPECT_EQ(completions(), std::vector<QString>{"window.onDownloadComplete('" + url + "', false, 'failed')"});
    EXPECT_TRUE(filesInStore().isEmpty()) << filesInStore().join(",").toStdString();
  }
}

TEST_F(DownloadEngineTest, ALaterRetryThatSucceedsNotifiesWhileTheFirstAnswerIsFalse) {
  const QString url = m_server.url("/second.mp4");
  m_server.respond = [](QTcpSocket* socket, int index) {
    ScriptedServer::answer(socket, index == 0 ? 500 : 200, "ok");
  };
  startDownload(url);
  ASSERT_TRUE(waitUntil([&] { return m_server.requests() == 1 && waitingForRetry(); }));
  m_clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QJsonValue(false));
  EXPECT_EQ(completions(), std::vector<QString>{"window.onDownloadComplete('" + url + "', true)"});
  EXPECT_TRUE(QFile::exists(storedPath(url)));
}

TEST_F(DownloadEngineTest, DisposalClosesTheTransferWithoutRetryOrNotice) {
  m_server.respond = [](QTcpSocket* socket, int) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
  };
  startDownload(m_server.url("/held.mp4"));
  ASSERT_TRUE(waitUntil([&] { return m_server.requests() == 1 && m_engine.activeClientCount() == 1; }));
  m_context.disposed = true;
  m_engine.closeActiveClients();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QJsonValue(false));
  EXPECT_EQ(m_clock.pendingTimers(), 0u);
  EXPECT_TRUE(m_controller.scripts.empty());
  EXPECT_TRUE(filesInStore().isEmpty());
}

TEST_F(DownloadEngineTest, ANonHttpAddressEndsWithTheExceptionNotice) {
  startDownload("file:///etc/passwd");
  for (const auto delay : {1s, 2s, 4s}) {
    ASSERT_TRUE(waitUntil([&] { return m_clock.pendingTimers() == 1; }));
    m_clock.advance(delay);
  }
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QJsonValue(false));
  EXPECT_EQ(completions(), std::vector<QString>{"window.onDownloadComplete('file:///etc/passwd', false, 'exception')"});
}

TEST_F(DownloadEngineTest, HandlersCheckTheShapeOfTheirArguments) {
  EXPECT_EQ(syncWait(m_engine.handleDownloadEvent({})), QJsonValue(false));
  EXPECT_EQ(syncWait(m_engine.handleDownloadEvent({QJsonObject{{"url", ""}, {"token", "t"}}})), QJsonValue(false));
  EXPECT_THROW(syncWait(m_engine.handleDownloadEvent({QJsonObject{{"url", "https://h/x"}}})), std::invalid_argument);
  EXPECT_THROW(syncWait(m_engine.handleDownloadEvent({QJsonObject{{"url", 1}, {"token", "t"}}})),
               std::invalid_argument);
  EXPECT_EQ(syncWait(m_engine.handleGetFileContent({})), QJsonValue());
  EXPECT_THROW(syncWait(m_engine.handleGetFileContent({"https://h/x"})), std::invalid_argument);
  EXPECT_EQ(syncWait(m_engine.handleRemoveDownloadedFile({})), QJsonValue(false));
  EXPECT_THROW(syncWait(m_engine.handleRemoveDownloadedFile({QJsonObject{}})), std::invalid_argument);
}

TEST_F(DownloadEngineTest, ReadsAndRemovesStoredFiles) {
  const QString url = "https://media.example.com/three.bin";
  const QJsonArray contentArgs{QJsonObject{{"url", url}}};
  EXPECT_EQ(syncWait(m_engine.handleGetFileContent(contentArgs)), QJsonValue("null"));
  EXPECT_EQ(syncWait(m_engine.handleRemoveDownloadedFile({url})), QJsonValue(false));

  const QString path = storedPath(url);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("\x01\x02\xff", 3));
  file.close();
  EXPECT_EQ(syncWait(m_engine.handleGetFileContent(contentArgs)), QJsonValue("[1,2,255]"));
  EXPECT_EQ(m_engine.resolveDownloadedMediaFile(url), path);
  EXPECT_EQ(m_engine.mediaFileResolver()(url), path);

  EXPECT_EQ(syncWait(m_engine.handleRemoveDownloadedFile({url})), QJsonValue(true));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(syncWait(m_engine.handleRemoveDownloadedFile({url})), QJsonValue(false));
  EXPECT_FALSE(m_engine.resolveDownloadedMediaFile(url));
}

TEST(DownloadEngineScript, AddressesBecomeSingleQuotedLiterals) {
  EXPECT_EQ(orvel::javaScriptString("https://h/a'b\\c\nd\u2028"),
            "'https://h/a\\'b\\\\c\\nd\\u2028'");
}
