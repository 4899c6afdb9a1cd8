#include "downloads/offline_media_server.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QUrl>

#include <microhttpd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "downloads/media_address.h"
#include "platform/loopback_address.h"
#include "platform/media_file.h"

namespace orvel {

struct OfflineMediaServer::Shared {
  std::string token;
  std::string allowedOrigin;
  // The bound port, once known (0 before): "127.0.0.1:<port>" is the only
  // Host header served. Set on the UI thread after the server started.
  std::atomic<int> port{0};
  QString mediaHost;
  Resolver resolve;
};

namespace {

constexpr unsigned kConnectionLimit = 512;
constexpr unsigned kIdleSeconds = 60;

std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal integer with an optional sign; nothing else.
std::optional<int64_t> parseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool sameSecret(const std::string& expected, const char* given) {
  if (given == nullptr) return false;
  const size_t length = std::strlen(given);
  unsigned char difference = length == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ (i < length ? given[i] : 0));
  }
  return difference == 0;
}

const char* header(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

MHD_Response* emptyResponse() {
  return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
}

MHD_Result queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  const MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

void setCorsHeaders(MHD_Response* response, const std::string& origin) {
  MHD_add_response_header(response, "access-control-allow-origin", origin.c_str());
  MHD_add_response_header(response, "access-control-allow-methods", "GET, OPTIONS");
  MHD_add_response_header(response, "access-control-allow-headers", "Range, Content-Type");
  MHD_add_response_header(response, "Access-Control-Allow-Private-Network", "true");
  MHD_add_response_header(response, "vary", "Origin");
}

// The request steps, in order. Runs on a server thread.
MHD_Result handleRequest(const OfflineMediaServer::Shared& shared, MHD_Connection* connection,
                         const char* path, const char* method) {
  std::optional<std::string> corsOrigin;
  const auto answer = [&](unsigned status, MHD_Response* response = nullptr) {
    if (response == nullptr) response = emptyResponse();
    if (response == nullptr) return MHD_NO;
    if (corsOrigin) setCorsHeaders(response, *corsOrigin);
    return queue(connection, status, response);
  };
  try {
    // A page of another site that resolves its own name to 127.0.0.1
    // (DNS rebinding) still names that name in Host.
    const char* host = header(connection, "Host");
    const int port = shared.port.load();
    if (host == nullptr || port == 0 || "127.0.0.1:" + std::to_string(port) != host) {
      return answer(MHD_HTTP_FORBIDDEN);
    }
    const char* origin = header(connection, "Origin");
    if (origin != nullptr && shared.allowedOrigin != origin) return answer(MHD_HTTP_FORBIDDEN);
    corsOrigin = origin != nullptr ? std::string(origin) : shared.allowedOrigin;

    if (std::strcmp(method, "OPTIONS") == 0) return answer(MHD_HTTP_NO_CONTENT);
    if (std::strcmp(method, "GET") != 0 || std::strcmp(path, OfflineMediaServer::kPath) != 0) {
      return answer(MHD_HTTP_NOT_FOUND);
    }
    if (!sameSecret(shared.token, MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token"))) {
      return answer(MHD_HTTP_UNAUTHORIZED);
    }
    const char* address = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "url");
    if (address == nullptr) return answer(MHD_HTTP_BAD_REQUEST);
    const QUrl url = parseMediaAddress(QString::fromUtf8(address));
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().compare(shared.mediaHost, Qt::CaseInsensitive) != 0) {
      return answer(MHD_HTTP_BAD_REQUEST);
    }
    const auto file = shared.resolve ? shared.resolve(url.toString(QUrl::FullyEncoded)) : std::nullopt;
    if (!file) return answer(MHD_HTTP_NOT_FOUND);
    const auto opened = platform::openMediaFile(*file);
    if (!opened) return answer(MHD_HTTP_NOT_FOUND);
    const int fd = opened->descriptor;
    const int64_t length = opened->size;
    const char* rangeHeader = header(connection, "Range");
    const auto range = OfflineMediaServer::parseRange(
        rangeHeader ? std::optional<std::string_view>(rangeHeader) : std::nullopt, length);
    if (rangeHeader != nullptr && !range) {
      platform::closeMediaFile(fd);
      MHD_Response* response = emptyResponse();
      if (response == nullptr) return MHD_NO;
      const std::string contentRange = "bytes */" + std::to_string(length);
      MHD_add_response_header(response, "content-range", contentRange.c_str());
      return answer(MHD_HTTP_RANGE_NOT_SATISFIABLE, response);
    }
    const int64_t start = range ? range->start : 0;
    const int64_t end = range ? range->end : length - 1;
    const int64_t count = length > 0 ? end - start + 1 : 0;
    MHD_Response* response = nullptr;
    if (count > 0) {
      // The response owns fd once it exists; without one, fd is still ours.
      response = MHD_create_response_from_fd_at_offset64(static_cast<uint64_t>(count), fd,
                                                         static_cast<uint64_t>(start));
      if (response == nullptr) platform::closeMediaFile(fd);
    } else {
      platform::closeMediaFile(fd);
      response = emptyResponse();
    }
    if (response == nullptr) throw std::runtime_error("no response");
    MHD_add_response_header(response, "accept-ranges", "bytes");
    MHD_add_response_header(response, "cache-control", "no-store");
    MHD_add_response_header(response, "content-type", OfflineMediaServer::contentTypeFor(url.path()));
    if (range) {
      const std::string contentRange = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                       std::to_string(length);
      MHD_add_response_header(response, "content-range", contentRange.c_str());
    }
    return answer(range ? MHD_HTTP_PARTIAL_CONTENT : MHD_HTTP_OK, response);
  } catch (...) {
    return answer(MHD_HTTP_INTERNAL_SERVER_ERROR);
  }
}

// A request that declares a body (none of ours does).
bool declaresBody(MHD_Connection* connection) {
  const char* length = header(connection, "Content-Length");
  return header(connection, "Transfer-Encoding") != nullptr ||
         (length != nullptr && std::string_view(length) != "0");
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* path, const char* method,
                     const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                     void** requestState) {
  // libmicrohttpd calls once when the headers are in and again when the
  // request is complete. An answer given at the first call makes it close
  // the connection after the response (it stops reading), so a request
  // without a body is answered at the second call and its connection stays
  // open for the next request. A request that declares a body is answered at
  // once, unread, and its connection closed: nothing here takes a body.
  static char headersSeen;
  if (*requestState == nullptr && !declaresBody(connection)) {
    *requestState = &headersSeen;
    return MHD_YES;
  }
  if (*uploadDataSize != 0) {
    *uploadDataSize = 0;  // a body after all: dropped
    return MHD_YES;
  }
  return handleRequest(*static_cast<const OfflineMediaServer::Shared*>(cls), connection, path, method);
}

}  // namespace

OfflineMediaServer::OfflineMediaServer(QString allowedOrigin, QString mediaHost, Resolver resolveMediaFile)
    : m_allowedOrigin(std::move(allowedOrigin)),
      m_mediaHost(std::move(mediaHost)),
      m_resolveMediaFile(std::move(resolveMediaFile)) {}

OfflineMediaServer::~OfflineMediaServer() { close(); }

QCoro::Task<OfflineMediaServerConfig> OfflineMediaServer::start() {
  if (m_closed) throw std::runtime_error("Offline media server is closed.");
  // The one start: a failure is remembered and given to later calls too;
  // a listening server gives its configuration at once.
  if (!m_config && !m_startFailure) {
    try {
      m_config = bind();
    } catch (...) {
      m_startFailure = std::current_exception();
    }
  }
  if (m_startFailure) std::rethrow_exception(m_startFailure);
  OfflineMediaServerConfig config = *m_config;
  co_return config;
}

OfflineMediaServerConfig OfflineMediaServer::bind() {
  // The server binds 127.0.0.1 itself; the system picks a free port.
  const platform::LoopbackAddress loopback;
  auto shared = std::make_shared<Shared>();
  shared->token = generateToken().toStdString();
  shared->allowedOrigin = m_allowedOrigin.toStdString();
  shared->mediaHost = m_mediaHost;
  shared->resolve = m_resolveMediaFile;
  // A thread of its own for each connection: libmicrohttpd then sends a
  // body in sendfile() calls of up to 2 MiB and waits on that connection
  // alone. Its shared-pool mode sends at most 128 KiB per call and returns
  // to the event loop between calls (eight calls and eight waits for a
  // 1 MiB segment), which kept the server behind nginx. A page opens a few
  // connections at a time and keeps them alive.
  MHD_Daemon* server = MHD_start_daemon(
      MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
      &onRequest, const_cast<Shared*>(shared.get()), MHD_OPTION_SOCK_ADDR, loopback.get(),
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_END);
  if (server == nullptr) throw std::runtime_error("the HTTP server could not start");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(server, MHD_DAEMON_INFO_BIND_PORT);
  const int port = info != nullptr ? info->port : 0;
  if (port == 0 || m_closed) {
    MHD_stop_daemon(server);
    throw std::runtime_error(port == 0 ? "the HTTP server has no port" : "Offline media server closed during startup.");
  }
  // Requests that came before this are refused by the Host check.
  shared->port.store(port);
  m_server = server;
  m_shared = shared;
  OfflineMediaServerConfig config;
  config.endpoint.setScheme(QStringLiteral("http"));
  config.endpoint.setHost(QStringLiteral("127.0.0.1"));
  config.endpoint.setPort(port);
  config.endpoint.setPath(QString::fromLatin1(kPath));
  config.token = QString::fromStdString(shared->token);
  return config;
}

void OfflineMediaServer::close() {
  m_closed = true;
  m_config.reset();
  if (auto* server = std::exchange(m_server, nullptr)) {
    // Stops the threads, drops open connections and closes the listening
    // socket that was handed over at start.
    MHD_stop_daemon(server);
  }
  m_shared.reset();
}

std::optional<OfflineMediaServer::ByteRange> OfflineMediaServer::parseRange(
    std::optional<std::string_view> header, int64_t length) {
  if (!header || length <= 0) return std::nullopt;
  constexpr std::string_view prefix = "bytes=";
  if (header->substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view spec = trim(header->substr(prefix.size()));
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = trim(spec.substr(0, dash));
  const std::string_view second = trim(spec.substr(dash + 1));
  if (!first.empty()) {
    const auto start = parseInteger(first);
    if (!start || *start < 0 || *start >= length) return std::nullopt;
    int64_t end = length - 1;
    if (!second.empty()) {
      const auto last = parseInteger(second);
      if (!last) return std::nullopt;
      end = std::min(*last, length - 1);
    }
    if (end < *start) return std::nullopt;
    return ByteRange{*start, end};
  }
  const auto suffix = parseInteger(second);
  if (!suffix || *suffix <= 0) return std::nullopt;
  return ByteRange{std::max<int64_t>(length - *suffix, 0), length - 1};
}

const char* OfflineMediaServer::contentTypeFor(const QString& path) {
  const QString lower = path.toLower();
  static const std::pair<const char*, const char*> types[] = {
      {".ts", "video/mp2t"},    {".m4s", "video/iso.segment"}, {".mp4", "video/mp4"},
      {".m3u8", "application/vnd.apple.mpegurl"}, {".aac", "audio/aac"}, {".mp3", "audio/mpeg"},
  };
  for (const auto& [ending, type] : types) {
    if (lower.endsWith(QLatin1String(ending))) return type;
  }
  return "application/octet-stream";
}

QString OfflineMediaServer::generateToken() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace orvel
