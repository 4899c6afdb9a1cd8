#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "downloads/offline_media_server_config.h"

struct MHD_Daemon;

namespace orvel {

// Serves stored media files to the page over HTTP on 127.0.0.1, with byte
// ranges, behind a token that is made anew at every bind. A request must
// come from the allowed origin (or name none), name the server's own
// loopback address in its Host header, carry the token, and ask for an
// https address of the media host that the resolver finds on disk.
//
// Threads: start() and close() run on the owner's thread. Requests are
// answered on the server's own threads; they touch only data fixed before
// listening starts (token, origin, media host, resolver), the port (an
// atomic, set once the server has bound) and the file system, never an
// object of the UI. Bodies are sent from the file
// descriptor (sendfile where the platform has it).
class OfflineMediaServer {
 public:
  static constexpr const char* kPath = "/orvel-offline-media";

  // Gives the stored file for an address, or nothing. Called on the
  // server's threads: it must be thread-safe.
  using Resolver = std::function<std::optional<QString>(const QString& url)>;

  // A satisfiable byte range: 0 <= start <= end <= length - 1.
  struct ByteRange {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const ByteRange&) const = default;
  };

  OfflineMediaServer(QString allowedOrigin, QString mediaHost, Resolver resolveMediaFile);
  ~OfflineMediaServer();
  OfflineMediaServer(const OfflineMediaServer&) = delete;
  OfflineMediaServer& operator=(const OfflineMediaServer&) = delete;

  // Binds on first use and gives the configuration; later calls give the
  // same one (or the same failure). Throws "Offline media server is
  // closed." once closed.
  QCoro::Task<OfflineMediaServerConfig> start();
  // Ends the server and drops open connections; final. Never throws.
  void close();
  bool isClosed() const { return m_closed; }

  static std::optional<ByteRange> parseRange(std::optional<std::string_view> header, int64_t length);
  static const char* contentTypeFor(const QString& path);
  static QString generateToken();

  struct Shared;  // what the request threads read

 private:
  OfflineMediaServerConfig bind();

  QString m_allowedOrigin;
  QString m_mediaHost;
  Resolver m_resolveMediaFile;
  MHD_Daemon* m_server = nullptr;
  std::shared_ptr<const Shared> m_shared;
  std::optional<OfflineMediaServerConfig> m_config;
  std::exception_ptr m_startFailure;
  bool m_closed = false;
};

}  // namespace orvel
