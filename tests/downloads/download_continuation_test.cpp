// A download interrupted by the program's end continues in the next run: a
// new download engine over the same store takes up the part file and its
// record, asks for the rest with Range and If-Range, and stores the exact
// file; what the server's answer or a damaged record does not allow starts
// over. Real loopback HTTP, time on fake clocks.
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "common/async.h"
#include "download_test_support.h"
#include "downloads/download_engine.h"
#include "downloads/download_transfer.h"
#include "downloads/part_file.h"

using namespace std::chrono_literals;
using namespace orvel::testing;
using orvel::DownloadEngine;
using orvel::DownloadStore;
using orvel::DownloadTransfer;
using orvel::HomeContext;

namespace {

const QByteArray kEtag = "ETag: \"v1\"\r\n";
const QByteArray kOtherEtag = "ETag: \"v2\"\r\n";
const QByteArray kDate = "Tue, 01 Dec 2026 10:00:00 GMT";
const QByteArray kLastModified =
    "Last-Modified: " + kDate + "\r\nDate: Tue, 01 Dec 2026 10:00:01 GMT\r\n";

// One run of the program: its clock, its page and its download engine over
// the store both runs share.
struct ProgramRun {
  explicit ProgramRun(DownloadStore& store, orvel::Clock* runClock = nullptr) {
    context.clock = runClock != nullptr ? runClock : &clock;
    context.controller = &controller;
    engine = std::make_unique<DownloadEngine>(context, store);
  }
  // A download event; its answer arrives in `answer` (or `into`).
  void download(const QString& url, std::optional<QJsonValue>* into = nullptr) {
    orvel::spawn(
        [](std::optional<QJsonValue>* into, QCoro::Task<QJsonValue> task) -> QCoro::Task<> {
          *into = co_await std::move(task);
        }(into != nullptr ? into : &answer, engine->handleDownloadEvent(
                                                {QJsonObject{{"url", url}, {"token", "t"}}})));
  }
  // The run ends as the program does when its window closes or the session
  // ends: the page is disposed, then the engine goes.
  void end() {
    context.disposed = true;
    engine->closeActiveClients();
    context.attached = false;
    engine.reset();
  }
  std::vector<QString> completions() const { return controller.completions(); }

  FakeClock clock;
  RecordingController controller;
  HomeContext context;
  std::unique_ptr<DownloadEngine> engine;
  std::optional<QJsonValue> answer;
};

class ContinuationTest : public ::testing::Test {
 protected:
  QString partPath(const QString& url) const { return m_files.storedPath(url) + ".part"; }
  QString recordPath(const QString& url) const { return m_files.storedPath(url) + ".part.json"; }
  QJsonObject record(const QString& url) const {
    return QJsonDocument::fromJson(StoreFiles::read(recordPath(url))).object();
  }
  qint64 partSize(const QString& url) const { return QFileInfo(partPath(url)).size(); }

  // Answers each request with the next exchange (after `from` requests);
  // an answer that is not dropped keeps its connection open, so that a
  // body may stop after any byte and wait there.
  void serve(std::vector<Exchange> exchanges) {
    const int from = m_server.requests();
    m_server.respond = [this, exchanges = std::move(exchanges), from](QTcpSocket* socket,
                                                                      int index) {
      const size_t i = static_cast<size_t>(index - from);
      if (i >= exchanges.size()) return ScriptedServer::answer(socket, 500, "unexpected");
      socket->write(exchanges[i].answer);
      if (exchanges[i].drop) {
        socket->flush();
        socket->disconnectFromHost();
      }
    };
  }
  // The requests since `from`, each as its target, Range and If-Range.
  std::vector<std::vector<QByteArray>> requests(int from) const {
    std::vector<std::vector<QByteArray>> out;
    for (size_t i = static_cast<size_t>(from); i < m_server.heads.size(); ++i) {
      const QByteArray& head = m_server.heads[i];
      out.push_back({ScriptedServer::target(head), ScriptedServer::header(head, "Range"),
                     ScriptedServer::header(head, "If-Range")});
    }
    return out;
  }
  static std::vector<std::vector<QByteArray>> expected(const std::vector<Exchange>& exchanges) {
    std::vector<std::vector<QByteArray>> out;
    for (const Exchange& e : exchanges) out.push_back({e.target, e.range, e.ifRange});
    return out;
  }

  QTemporaryDir m_root;
  StoreFiles m_files{m_root.path()};
  DownloadStore m_store{[this] { return std::optional<QString>(m_root.path()); }};
  ScriptedServer m_server;
};

// The head of the whole body and its first `sent` bytes; the rest never
// comes (the program ends first).
QByteArray held(const QByteArray& body, int sent, const QByteArray& extra) {
  return ok(body, extra).chopped(body.size() - sent);
}

}  // namespace

// A run ends while the body arrives, four of ten bytes in; the next run
// asks for the same address. What the first answer named decides whether
// the second continues, and what the second answer is decides whether
// that continuation is taken.
TEST_F(ContinuationTest, ANewRunContinuesWhatTheLastOneLeftAsTheServerAllows) {
  struct Case {
    const char* name;
    QByteArray firstHeaders;  // of the first run's answer
    std::vector<Exchange> next;
    QByteArray stored;
  };
  const std::vector<Case> cases = {
      {"a strong entity tag: continued",
       kEtag,
       {{"/e.mp4", "bytes=4-", "\"v1\"", partial(kWhole, 4, kEtag)}},
       kWhole},
      {"a strong modification date: continued",
       kLastModified,
       {{"/m.mp4", "bytes=4-", kDate, partial(kWhole, 4, kLastModified)}},
       kWhole},
      {"no validator: started over", "", {{"/n.mp4", "", "", ok(kWhole)}}, kWhole},
      {"a weak entity tag: started over",
       "ETag: W/\"v1\"\r\n",
       {{"/w.mp4", "", "", ok(kWhole, "ETag: W/\"v1\"\r\n")}},
       kWhole},
      {"a 200 to the range: written from the start",
       kEtag,
       {{"/a.mp4", "bytes=4-", "\"v1\"", ok(kWhole, kEtag)}},
       kWhole},
      {"the file changed, If-Range honoured: the new file whole",
       kEtag,
       {{"/c.mp4", "bytes=4-", "\"v1\"", ok(kChanged, kOtherEtag)}},
       kChanged},
      {"a 206 that starts elsewhere: started over",
       kEtag,
       {{"/p.mp4", "bytes=4-", "\"v1\"", partial(kWhole, 6, kEtag)},
        {"/p.mp4", "", "", ok(kWhole, kEtag)}},
       kWhole},
      {"a 206 of another length: started over",
       kEtag,
       {{"/l.mp4", "bytes=4-", "\"v1\"", ranged("bytes 4-11/12", "456789AB", kEtag)},
        {"/l.mp4", "", "", ok(kWhole, kEtag)}},
       kWhole},
      {"a 206 of a changed file (If-Range ignored): started over",
       kEtag,
       {{"/i.mp4", "bytes=4-", "\"v1\"", partial(kChanged, 4, kOtherEtag)},
        {"/i.mp4", "", "", ok(kChanged, kOtherEtag)}},
       kChanged},
      {"416: started over",
       kEtag,
       {{"/u.mp4", "bytes=4-", "\"v1\"",
         "HTTP/1.1 416 X\r\nContent-Range: bytes */10\r\nContent-Length: 0\r\n\r\n"},
        {"/u.mp4", "", "", ok(kWhole, kEtag)}},
       kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString url = m_server.url(QString::fromLatin1(c.next.front().target));
    const bool recorded = !c.firstHeaders.isEmpty() && !c.firstHeaders.startsWith("ETag: W/");

    auto first = std::make_unique<ProgramRun>(m_store);
    serve({{c.next.front().target, "", "", held(kWhole, 4, c.firstHeaders)}});
    first->download(url);
    ASSERT_TRUE(waitUntil([&] { return partSize(url) == 4; }));
    first->end();
    if (recorded) {
      // The program's end recorded the length it had, exactly.
      EXPECT_EQ(record(url).value("length").toInteger(), 4);
      EXPECT_EQ(record(url).value("total").toInteger(), 10);
    } else {
      EXPECT_FALSE(QFileInfo::exists(partPath(url))) << "a part that cannot be continued goes";
      EXPECT_FALSE(QFileInfo::exists(recordPath(url)));
    }

    const int from = m_server.requests();
    ProgramRun second(m_store);
    serve(c.next);
    second.download(url);
    ASSERT_TRUE(waitUntil([&] { return second.answer.has_value(); }));
    EXPECT_EQ(*second.answer, QJsonValue(true));
    EXPECT_EQ(requests(from), expected(c.next));
    EXPECT_EQ(m_files.stored(url), c.stored);
    EXPECT_EQ(second.completions(),
              std::vector<QString>{"window.onDownloadComplete('" + url + "', true)"});
    EXPECT_FALSE(QFileInfo::exists(partPath(url)));
    EXPECT_FALSE(QFileInfo::exists(recordPath(url)));
  }
}

// What a part file and its record may look like when a run begins: left
// by a run that ended, by a crash or a power loss, or damaged. Only a whole
// record of this address, whose length the part file holds, is continued,
// from that length; anything else is removed and the download starts over.
TEST_F(ContinuationTest, APartFileIsContinuedOnlyWithAWholeRecordOfItsOwn) {
  const auto recordOf = [](const QString& address, const char* validator, qint64 total,
                           qint64 length) {
    return QJsonDocument(QJsonObject{{"address", address},
                                     {"validator", validator},
                                     {"total", total},
                                     {"length", length}})
        .toJson(QJsonDocument::Compact);
  };
  struct Case {
    const char* name;
    std::optional<QByteArray> part;    // none: no part file
    std::optional<QByteArray> record;  // none: no record; "{address}" is the address's
    QByteArray range;                  // what the download then asks for
  };
  const QByteArray zeros(10, '\0');  // beyond the file's length
  const std::vector<Case> cases = {
      {"a whole record", "0123", recordOf("{address}", "\"v1\"", 10, 4), "bytes=4-"},
      {"bytes after the recorded length (a power loss)", "0123" + zeros,
       recordOf("{address}", "\"v1\"", 10, 4), "bytes=4-"},
      {"a modification date", "012", recordOf("{address}", kDate.constData(), 10, 3), "bytes=3-"},
      {"no record", "0123", std::nullopt, ""},
      {"a record cut short", "0123", QByteArray("{\"address\":\"{address}\",\"valid"), ""},
      {"not an object", "0123", QByteArray("[4]"), ""},
      {"another address's record", "0123", recordOf("http://elsewhere/e.mp4", "\"v1\"", 10, 4), ""},
      {"a weak validator", "0123", recordOf("{address}", "W/\"v1\"", 10, 4), ""},
      {"no validator", "0123", recordOf("{address}", "", 10, 4), ""},
      {"a validator that is no header value", "0123",
       recordOf("{address}", "\"v1\"\r\nX: y", 10, 4), ""},
      {"a length the part file does not hold", "0123", recordOf("{address}", "\"v1\"", 10, 6), ""},
      {"a length beyond the file's", "0123", recordOf("{address}", "\"v1\"", 3, 4), ""},
      {"a length of nothing", "0123", recordOf("{address}", "\"v1\"", 10, 0), ""},
      {"a length that is no whole number", "0123",
       QByteArray(
           "{\"address\":\"{address}\",\"validator\":\"\\\"v1\\\"\",\"total\":10,\"length\":3.5}"),
       ""},
      {"a record without its part file", std::nullopt, recordOf("{address}", "\"v1\"", 10, 4), ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString url = m_server.url(QString("/r%1.mp4").arg(index++));
    const QByteArray address = url.toLatin1();
    QDir().mkpath(QFileInfo(partPath(url)).path());
    if (c.part) {
      QFile part(partPath(url));
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      part.write(*c.part);
    }
    if (c.record) {
      QFile record(recordPath(url));
      ASSERT_TRUE(record.open(QIODevice::WriteOnly));
      record.write(QByteArray(*c.record).replace("{address}", address));
    }
    // The server's file has both validators; a continuation is answered
    // with the one it was asked with.
    m_server.respond = [this](QTcpSocket* socket, int) {
      const QByteArray& head = m_server.heads.back();
      const QByteArray range = ScriptedServer::header(head, "Range");
      const QByteArray validator =
          ScriptedServer::header(head, "If-Range") == kDate ? kLastModified : kEtag;
      socket->write(range.isEmpty() ? ok(kWhole, kEtag)
                                    : partial(kWhole, range.mid(6).chopped(1).toInt(), validator));
    };
    const int from = m_server.requests();
    ProgramRun run(m_store);
    run.download(url + "?signature=any");
    ASSERT_TRUE(waitUntil([&] { return run.answer.has_value(); }));
    EXPECT_EQ(*run.answer, QJsonValue(true));
    ASSERT_EQ(m_server.requests() - from, 1);
    EXPECT_EQ(ScriptedServer::header(m_server.heads[from], "Range"), c.range);
    EXPECT_EQ(ScriptedServer::header(m_server.heads[from], "If-Range").isEmpty(),
              c.range.isEmpty());
    EXPECT_EQ(m_files.stored(url), kWhole);
    EXPECT_FALSE(QFileInfo::exists(partPath(url)));
    EXPECT_FALSE(QFileInfo::exists(recordPath(url)));
  }
}

// The program ended between the body's last byte and the lesson getting
// its name: the next request stores the whole part as it is, without a
// range from its end (which the server refuses) or a second transfer.
TEST_F(ContinuationTest, APartThatIsAlreadyWholeIsStoredWithoutAskingAgain) {
  const QString url = m_server.url("/whole.mp4");
  QDir().mkpath(QFileInfo(partPath(url)).path());
  ASSERT_TRUE(StoreFiles::write(partPath(url), kWhole));
  ASSERT_TRUE(
      StoreFiles::write(recordPath(url), QJsonDocument(QJsonObject{{"address", url},
                                                                   {"validator", "\"v1\""},
                                                                   {"total", kWhole.size()},
                                                                   {"length", kWhole.size()}})
                                             .toJson(QJsonDocument::Compact)));
  serve({});

  ProgramRun run(m_store);
  run.download(url);
  ASSERT_TRUE(waitUntil([&] { return run.answer.has_value(); }));
  EXPECT_EQ(*run.answer, QJsonValue(true));
  EXPECT_EQ(m_server.requests(), 0);
  EXPECT_EQ(m_files.stored(url), kWhole);
  EXPECT_EQ(run.completions(),
            std::vector<QString>{"window.onDownloadComplete('" + url + "', true)"});
  EXPECT_EQ(m_files.filesInStore(), QStringList{QFileInfo(m_files.storedPath(url)).fileName()});
}

// Three runs share one lesson: the first ends three bytes in, the second
// (where the page asks twice, once under another query) continues with one
// transfer and ends seven bytes in, the third continues from there. The
// stored lesson is the server's file, byte for byte.
TEST_F(ContinuationTest, PartsOfSeveralRunsMakeOneLessonAndTwoRequestsShareOneTransfer) {
  const QString url = m_server.url("/three-runs.mp4");
  std::vector<Exchange> exchanges = {
      {"/three-runs.mp4", "", "", held(kWhole, 3, kEtag)},
      {"/three-runs.mp4", "bytes=3-", "\"v1\"", partial(kWhole, 3, kEtag).chopped(3)},
      {"/three-runs.mp4", "bytes=7-", "\"v1\"", partial(kWhole, 7, kEtag)},
  };
  serve(exchanges);

  ProgramRun first(m_store);
  first.download(url);
  ASSERT_TRUE(waitUntil([&] { return partSize(url) == 3; }));
  first.end();

  ProgramRun second(m_store);
  std::optional<QJsonValue> again;
  second.download(url);
  ASSERT_TRUE(waitUntil([&] { return m_server.requests() == 2; }));
  second.download(url + "?from=another-document", &again);
  ASSERT_TRUE(waitUntil([&] { return partSize(url) == 7; }));
  second.end();
  ASSERT_TRUE(waitUntil([&] { return second.answer.has_value() && again.has_value(); }));
  EXPECT_EQ(*second.answer, QJsonValue(false));
  EXPECT_EQ(*again, QJsonValue(false));
  EXPECT_TRUE(second.completions().empty()) << "the page learns nothing of the end";
  EXPECT_EQ(record(url).value("length").toInteger(), 7);

  ProgramRun third(m_store);
  third.download(url);
  ASSERT_TRUE(waitUntil([&] { return third.answer.has_value(); }));
  EXPECT_EQ(*third.answer, QJsonValue(true));
  EXPECT_EQ(requests(0), expected(exchanges));
  EXPECT_EQ(m_files.stored(url), kWhole);
  EXPECT_EQ(m_files.filesInStore(), QStringList{QFileInfo(m_files.storedPath(url)).fileName()});
}

// While a body arrives, what is on the disk for certain is recorded every
// few megabytes. A power loss keeps only that: the next run continues from
// the recorded length and stores the exact file.
TEST_F(ContinuationTest, ThePartOnTheDiskIsRecordedAsTheBodyArrivesAndSurvivesAPowerLoss) {
  QByteArray body(5 * 1024 * 1024 + 13, Qt::Uninitialized);
  for (qsizetype i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>((i * 31 + i / 4096) % 251);
  const QString url = m_server.url("/power.mp4");
  const int sent = 4 * 1024 * 1024 + 5;
  serve({{"/power.mp4", "", "", held(body, sent, kEtag)}});

  SteppingClock clock;  // time passes as the body arrives
  auto first = std::make_unique<ProgramRun>(m_store, &clock);
  first->download(url);
  ASSERT_TRUE(waitUntil([&] { return partSize(url) == sent; }));
  const qint64 recorded = record(url).value("length").toInteger();
  EXPECT_GE(recorded, DownloadTransfer::kCheckpointBytes);
  EXPECT_LT(recorded, sent);
  // The disk after a power loss: the recorded length and whatever came
  // after it, here zeros, more than the file's length.
  const QByteArray onDisk =
      StoreFiles::read(partPath(url)).left(recorded) + QByteArray(body.size(), '\0');
  const QByteArray recordOnDisk = StoreFiles::read(recordPath(url));
  first->end();
  for (const auto& [path, bytes] :
       {std::pair{partPath(url), onDisk}, {recordPath(url), recordOnDisk}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  serve({{"/power.mp4", "bytes=" + QByteArray::number(recorded) + "-", "\"v1\"",
          partial(body, static_cast<int>(recorded), kEtag)}});
  ProgramRun second(m_store);
  second.download(url);
  ASSERT_TRUE(waitUntil([&] { return second.answer.has_value(); }));
  EXPECT_EQ(*second.answer, QJsonValue(true));
  EXPECT_EQ(ScriptedServer::header(m_server.heads.back(), "Range"),
            "bytes=" + QByteArray::number(recorded) + "-");
  EXPECT_TRUE(m_files.stored(url) == body) << "the stored lesson is the server's file";
}

// A download that gives up after its retries keeps a part file that can be
// continued; the page's next request for the address continues it.
TEST_F(ContinuationTest, ADownloadThatGaveUpIsContinuedByTheNextRequest) {
  const QString url = m_server.url("/flaky.mp4");
  std::vector<Exchange> exchanges = {{"/flaky.mp4", "", "", cut(kWhole, 5, kEtag), true}};
  for (int retry = 0; retry < DownloadEngine::kMaxRetries; ++retry) {
    exchanges.push_back(
        {"/flaky.mp4", "bytes=5-", "\"v1\"", "HTTP/1.1 503 X\r\nContent-Length: 0\r\n\r\n"});
  }
  exchanges.push_back({"/flaky.mp4", "bytes=5-", "\"v1\"", partial(kWhole, 5, kEtag)});
  serve(exchanges);

  ProgramRun run(m_store);
  run.download(url);
  for (const auto delay : {1s, 2s, 4s}) {
    ASSERT_TRUE(waitUntil(
        [&] { return run.engine->activeClientCount() == 0 && run.clock.pendingTimers() == 1; }));
    run.clock.advance(delay);
  }
  ASSERT_TRUE(waitUntil([&] { return run.answer.has_value(); }));
  EXPECT_EQ(*run.answer, QJsonValue(false));
  EXPECT_EQ(run.completions(),
            std::vector<QString>{"window.onDownloadComplete('" + url + "', false, 'failed')"});
  EXPECT_EQ(record(url).value("length").toInteger(), 5);

  run.answer.reset();
  run.download(url);
  ASSERT_TRUE(waitUntil([&] { return run.answer.has_value(); }));
  EXPECT_EQ(*run.answer, QJsonValue(true));
  EXPECT_EQ(requests(0), expected(exchanges));
  EXPECT_EQ(m_files.stored(url), kWhole);
}
