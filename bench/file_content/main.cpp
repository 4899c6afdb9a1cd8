// orvel_file_content_bench bridge|server <MiB>
//   A page in the client's own browser (the Qt WebEngine plug-in with its
//   page bridge) reads a stored lesson of <MiB> MiB of random bytes, once:
//   "bridge" through the page handler "getFileContent" (the answer is the
//   JSON text of an array of numbers, one per byte), "server" from the
//   offline media server as the offline media bridge fetches it (the bytes
//   as they are). Prints one line:
//     MODE m BYTES n TEXT_BYTES t SECONDS s PEAK_MIB p BLOCKED_MS b OK 1
//   SECONDS: from the page's call to its answer, measured in the page.
//   PEAK_MIB: how far the main process's resident memory rose above what it
//   held just before the call (VmHWM after, reset through
//   /proc/self/clear_refs before; VmRSS before).
//   BLOCKED_MS: the longest time the UI thread did not turn its event loop
//   during the call (the largest gap of a 5 ms timer).
//   TEXT_BYTES: the length of the array's JSON text.
//   OK: the page received what the file holds (its length, and its first
//   and last bytes).
// One measurement per process, so that no round inherits the memory of
// another. Run by bench/file_content/run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineProfile>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "common/async.h"
#include "common/clock.h"
#include "common/home_context.h"
#include "downloads/download_engine.h"
#include "downloads/download_store.h"
#include "downloads/offline_media_server.h"
#include "home/home_web_view.h"
#include "qt_in_app_browser.h"

using namespace orvel;

namespace {

constexpr const char* kMediaHost = "media.bench.invalid";
constexpr const char* kDoneMarker = "__bench_done ";

// A /proc/self/status value in KiB.
qint64 statusKiB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  }
  return -1;
}

// Sets the peak resident size back to the present one.
void resetPeak() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
}

// Serves one small page to every request, on 127.0.0.1.
class PageServer : public QTcpServer {
 public:
  PageServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          const QByteArray body =
              "<!doctype html><html><head><title>bench</title></head><body></body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }
};

qint64 arrayTextLength(const QByteArray& bytes) {
  qint64 length = 2 + (bytes.isEmpty() ? 0 : bytes.size() - 1);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    length += b < 10 ? 1 : b < 100 ? 2 : 3;
  }
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 || (QLatin1String(argv[1]) != QLatin1String("bridge") &&
                    QLatin1String(argv[1]) != QLatin1String("server"))) {
    std::cerr << "usage: orvel_file_content_bench bridge|server <MiB>\n";
    return 2;
  }
  const bool bridge = QLatin1String(argv[1]) == QLatin1String("bridge");
  const qint64 size = QByteArray(argv[2]).toLongLong() * 1024 * 1024;

  // The stored lesson.
  QTemporaryDir storage;
  DownloadStore store([&storage] { return std::optional<QString>(storage.path()); });
  const QString address =
      QStringLiteral("https://%1/lessons/1/recording.mp4").arg(QLatin1String(kMediaHost));
  const QString name = DownloadStore::hashName(address);
  const QDir folder =
      DownloadStore::downloadFileDirectory(storage.path(), name.left(1), name.mid(1, 1));
  QDir().mkpath(folder.path());
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  {
    QFile file(folder.path() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  }
  const qint64 textLength = arrayTextLength(bytes);
  const int first = static_cast<unsigned char>(bytes.front());
  const int last = static_cast<unsigned char>(bytes.back());
  bytes = QByteArray();

  HomeContext context;
  context.clock = &Clock::instance();
  DownloadEngine engine(context, store);
  PageServer pages;
  OfflineMediaServer media(pages.url().toString(QUrl::RemovePath | QUrl::StripTrailingSlash),
                           QLatin1String(kMediaHost), engine.mediaFileResolver());

  QWidget view;
  view.resize(800, 600);
  view.show();
  auto* profile = new QWebEngineProfile(&view);  // off the record
  std::function<void(QString)> onDone;
  bool loaded = false;
  platform::BrowserEvents events;
  events.loadStop = [&](QUrl) { loaded = true; };
  events.consoleMessage = [&](platform::ConsoleMessage message) {
    if (message.message.startsWith(QLatin1String(kDoneMarker)) && onDone) {
      onDone(message.message.mid(static_cast<int>(strlen(kDoneMarker))));
    }
  };
  platform::BrowserOptions options;
  options.handlerCallsAllowed = [](const QUrl&) { return true; };
  plugins::QtInAppBrowser browser(&view, profile, events, options);

  int exitCode = 1;
  spawn([](plugins::QtInAppBrowser& browser, QUrl page) -> QCoro::Task<> {
    platform::BrowserSettings settings;
    settings.hidden = false;
    settings.windowFrame = QRect(0, 0, 800, 600);
    platform::UrlRequest request;
    request.url = page;
    co_await browser.open(request, settings);
  }(browser, pages.url()));

  QElapsedTimer ticks;
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = ticks.nsecsElapsed();
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });

  qint64 residentBefore = 0;
  onDone = [&](QString json) {
    ticker.stop();
    const qint64 peak = statusKiB("VmHWM");
    const QJsonObject answer = QJsonDocument::fromJson(json.toUtf8()).object();
    const bool ok = answer.value("length").toDouble() == (bridge ? textLength : size) &&
                    answer.value("first").toInt() == first && answer.value("last").toInt() == last;
    std::printf(
        "MODE %s BYTES %lld TEXT_BYTES %lld SECONDS %.3f PEAK_MIB %.1f BLOCKED_MS %.1f OK %d\n",
        bridge ? "bridge" : "server", static_cast<long long>(size),
        static_cast<long long>(textLength), answer.value("ms").toDouble() / 1000.0,
        static_cast<double>(peak - residentBefore) / 1024.0, static_cast<double>(longestGap) / 1e6,
        ok ? 1 : 0);
    if (!ok) std::cerr << "unexpected answer: " << json.toStdString() << std::endl;
    exitCode = ok ? 0 : 1;
    QCoreApplication::quit();
  };

  // Once the page is in, its bridge installed and the handler registered:
  // the one call.
  QTimer start;
  start.setInterval(100);
  QObject::connect(&start, &QTimer::timeout, [&] {
    if (!loaded || browser.controller() == nullptr) return;
    start.stop();
    spawn([](plugins::QtInAppBrowser& browser, DownloadEngine& engine, OfflineMediaServer& media,
             QString address, bool bridge, qint64& residentBefore, QElapsedTimer& ticks,
             qint64& lastTick, qint64& longestGap, QTimer& ticker) -> QCoro::Task<> {
      auto* controller = browser.controller();
      // Registered as the home page registers it.
      HomeWebViewHandlers handlers;
      handlers.onGetFileContent = engine.pageHandler(&DownloadEngine::handleGetFileContent);
      HomeWebView::registerJavaScriptHandlers(*controller, handlers);
      QString call;
      if (bridge) {
        call = QStringLiteral(
                   "window.hostBridge.callHandler('getFileContent', { url: %1 })"
                   ".then((text) => ({ length: text.length, first: Number(text.slice(1, "
                   "text.indexOf(','))),"
                   " last: Number(text.slice(text.lastIndexOf(',') + 1, -1)) }))")
                   .arg(QString::fromUtf8(
                            QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact))
                            .mid(1)
                            .chopped(1));
      } else {
        const auto config = co_await media.start();
        QUrl url = config.endpoint;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), config.token);
        query.addQueryItem(QStringLiteral("url"), address);
        url.setQuery(query);
        call = QStringLiteral(
                   "fetch('%1', { cache: 'no-store' }).then((r) => r.arrayBuffer()).then((b) => {"
                   " const bytes = new Uint8Array(b);"
                   " return { length: bytes.length, first: bytes[0], last: bytes[bytes.length - 1] "
                   "}; })")
                   .arg(url.toString(QUrl::FullyEncoded));
      }
      // Settled before the clock starts: the page's script has run, and the
      // bridge's channel is up (a first call answered).
      co_await controller->evaluateJavascript(
          QStringLiteral("window.hostBridge.callHandler('noSuchHandler').then(() => true)"));
      residentBefore = statusKiB("VmRSS");
      resetPeak();
      ticks.start();
      lastTick = 0;
      longestGap = 0;
      ticker.start();
      co_await controller->evaluateJavascript(
          QStringLiteral("(() => { const started = performance.now(); %1.then((answer) => {"
                         " answer.ms = performance.now() - started;"
                         " console.log('%2' + JSON.stringify(answer)); },"
                         " (error) => console.log('%2' + JSON.stringify({ error: String(error) "
                         "}))); return true; })()")
              .arg(call, QLatin1String(kDoneMarker)));
    }(browser, engine, media, address, bridge, residentBefore, ticks, lastTick, longestGap,
                                                                   ticker));
  });
  start.start();

  QTimer::singleShot(600000, [] {
    std::cerr << "no answer within 10 minutes" << std::endl;
    QCoreApplication::exit(1);
  });
  app.exec();
  return exitCode;
}
