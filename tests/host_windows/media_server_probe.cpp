// The offline media server of the Windows build in a process of its own,
// for a client on the other side of the loopback interface (run.sh asks it
// from Linux with curl). Serves one file made here, whose bytes are
// "0123456789" repeated to 1000 bytes, for the address
// https://media.invalid/lesson.mp4; prints one line
//   url <address of the server with token and url>
// and serves until its standard input closes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <qcoro/qcorotask.h>

#include "downloads/offline_media_server.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("lesson.mp4"));
  QFile file(path);
  if (!folder.isValid() || !file.open(QIODevice::WriteOnly)) return 2;
  for (int i = 0; i < 100; ++i) file.write("0123456789");
  file.close();

  const QString media = QStringLiteral("https://media.invalid/lesson.mp4");
  orvel::OfflineMediaServer server(QStringLiteral("https://site.invalid"), QStringLiteral("media.invalid"),
                                   [path, media](const QString& url) -> std::optional<QString> {
                                     if (url == media) return path;
                                     return std::nullopt;
                                   });
  const orvel::OfflineMediaServerConfig config = QCoro::waitFor(server.start());
  QUrl address = config.endpoint;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("token"), config.token);
  query.addQueryItem(QStringLiteral("url"), media);
  address.setQuery(query);
  std::printf("url %s\n", address.toString(QUrl::FullyEncoded).toUtf8().constData());
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.close();
  return 0;
}
