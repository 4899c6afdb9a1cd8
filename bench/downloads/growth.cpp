#include "growth.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "common/async.h"
#include "downloads/download_engine.h"
#include "downloads/download_store.h"
#include "downloads/offline_media_server.h"

namespace orvel::bench {

namespace {

constexpr const char* kMediaHost = "media.example";
constexpr int kLessonBytes = 16 * 1024;

QString lessonAddress(int lesson) {
  return QStringLiteral("https://%1/lessons/%2/segment-0001.ts")
      .arg(QLatin1String(kMediaHost))
      .arg(lesson);
}

// Adds lessons to the store at `storage` until it holds `count`: a file in
// the hashed layout for each and its record in the index, written as the
// store writes it.
void growStore(const DownloadStore& store, const QString& storage, int count) {
  DownloadStore::Index index = store.loadDownloadsDb();
  const QByteArray body(kLessonBytes, 'm');
  for (int lesson = static_cast<int>(index.size()); lesson < count; ++lesson) {
    const QString name = DownloadStore::hashName(lessonAddress(lesson));
    const QString first = name.left(1);
    const QString second = name.mid(1, 1);
    const QDir folder = DownloadStore::downloadFileDirectory(storage, first, second);
    QDir().mkpath(folder.path());
    const QString path = folder.path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
      throw std::runtime_error("cannot write " + path.toStdString());
    }
    DownloadStore::Index record = DownloadStore::Index::object();
    record["filePath"] = path.toStdString();
    record["hashedUrl"] = name.left(16).toStdString();
    record["originalFileName"] = name.toStdString();
    record["firstLevel"] = first.toStdString();
    record["secondLevel"] = second.toStdString();
    index[name.left(16).toStdString()] = record;
  }
  store.saveDownloadsDb(index);
}

// Microseconds from sending a request on a new connection to the first
// byte of the answer; the rest is read and the connection closed.
double timeToFirstByte(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect");
  }
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nRange: bytes=0-1023\r\nConnection: close\r\n\r\n";
  QElapsedTimer timer;
  timer.start();
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[8192];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  const double micros = timer.nsecsElapsed() / 1e3;
  std::string head(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  ::close(fd);
  if (head.rfind("HTTP/1.1 206", 0) != 0)
    throw std::runtime_error("the server answered: " + head.substr(0, 40));
  return micros;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Microseconds one download event for `url` takes; it must answer true.
QCoro::Task<double> timedDownloadEvent(DownloadEngine& engine, QString url, const char* failure) {
  const QJsonArray arguments{QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("token"), QStringLiteral("t")}}};
  QElapsedTimer timer;
  timer.start();
  const QJsonValue answer = co_await engine.handleDownloadEvent(arguments);
  const double micros = timer.nsecsElapsed() / 1e3;
  if (answer != QJsonValue(true)) throw std::runtime_error(failure);
  co_return micros;
}

QCoro::Task<> measure(QString storage, int count, QString source, int& exitCode) {
  try {
    DownloadStore store([storage] { return std::optional<QString>(storage); });
    growStore(store, storage, count);
    HomeContext context;
    context.clock = &Clock::instance();
    DownloadEngine engine(context, store);
    OfflineMediaServer server(QStringLiteral("https://app.example"), QLatin1String(kMediaHost),
                              engine.mediaFileResolver());
    const OfflineMediaServerConfig config = co_await server.start();

    // The same lessons for every store size: spread over the first ten.
    std::vector<double> firstByte;
    for (int i = 0; i < 400; ++i) {
      QUrlQuery query;
      query.addQueryItem(QStringLiteral("token"), config.token);
      query.addQueryItem(QStringLiteral("url"), lessonAddress(i % 10));
      const std::string target = std::string(OfflineMediaServer::kPath) + "?" +
                                 query.toString(QUrl::FullyEncoded).toStdString();
      firstByte.push_back(timeToFirstByte(config.endpoint.port(), target));
    }

    // A download event for a lesson that is stored: the lookup and the
    // answer "exists".
    std::vector<double> stored;
    for (int i = 0; i < 400; ++i) {
      stored.push_back(co_await timedDownloadEvent(engine, lessonAddress(i % 10), "a stored lesson was not found"));
    }

    // A download event that fetches `source` into the store, removed after.
    std::vector<double> fetched;
    for (int i = 0; i < 15; ++i) {
      fetched.push_back(co_await timedDownloadEvent(engine, source, "the download failed"));
      if (!engine.removeDownloadedFile(source))
        throw std::runtime_error("the download was not stored");
    }
    server.close();
    std::cout << "LESSONS " << count << " INDEX_BYTES " << QFile(store.downloadsDbPath()).size()
              << " FIRST_BYTE_US " << median(firstByte) << " STORED_EVENT_US " << median(stored)
              << " DOWNLOAD_EVENT_US " << median(fetched) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    exitCode = 1;
  }
  QCoreApplication::quit();
}

}  // namespace

void startGrowth(const QString& storage, int count, const QString& source, int& exitCode) {
  spawn(measure(storage, count, source, exitCode));
}

}  // namespace orvel::bench
