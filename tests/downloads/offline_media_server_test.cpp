// The offline media server on a real loopback socket, asked by a plain HTTP
// client: the request checks in order, the cross-origin headers, and every
// row of the range table.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/home_context.h"
#include "downloads/download_engine.h"
#include "downloads/download_store.h"
#include "downloads/offline_media.h"
#include "downloads/offline_media_server.h"
#include "sync_wait.h"

using orvel::OfflineMediaServer;
using orvel::OfflineMediaServerConfig;
using orvel::testing::syncWait;

namespace {

// The one origin the server accepts; every checked answer, errors included, names it in
// Access-Control-Allow-Origin, even when the request sent no Origin.
constexpr const char* kOrigin = "https://app.example.com";
// The only host whose https addresses the url parameter may name; an https address on another host
// is answered 400.
constexpr const char* kMediaHost = "media.example.com";

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string operator[](const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
};

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request (Connection: close) and reads the whole answer.
Response send(int port, const std::string& method, const std::string& target,
              std::map<std::string, std::string> headers = {}) {
  // A Host header is added only when the caller gives none, so the rebinding case can send a
  // foreign name in its place.
  if (!headers.count("Host")) headers["Host"] = "127.0.0.1:" + std::to_string(port);
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // With Connection: close the server ends the connection after its answer, so the loop below can
  // read until end of stream instead of counting Content-Length bytes.
  request += "Connection: close\r\n\r\n";
  const int fd = connectTo(port);
  EXPECT_GE(fd, 0);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  Response response;
  const size_t end = raw.find("\r\n\r\n");
  // An answer without a complete head comes back with status 0 and no headers.
  if (end == std::string::npos) return response;
  response.body = raw.substr(end + 4);
  size_t line = raw.find("\r\n");
  // The status line reads "HTTP/1.1 206 ...": "HTTP/1.1 " is nine characters, so the code is the
  // three characters at offset 9.
  response.status = std::stoi(raw.substr(9, 3));
  // line points at the CRLF before each header; the loop stops when it reaches the CRLF that opens
  // the blank line ending the head.
  while (line < end) {
    const size_t next = raw.find("\r\n", line + 2);
    const std::string text = raw.substr(line + 2, next - line - 2);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      std::string name = text.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      response.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
    }
    line = next;
  }
  return response;
}

// The server's resolver maps an address to a file through m_files, keyed by the address's path; an
// address not in m_files resolves to nothing, which the "not stored" case expects as 404.
class OfflineMediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = std::make_unique<OfflineMediaServer>(kOrigin, kMediaHost, [this](const QString& url) {
      // Only the path is looked up, so the query and fragment of the requested address never
      // change which file is served.
      const auto it = m_files.find(QUrl(url).path().toStdString());
      return it == m_files.end() ? std::nullopt : std::optional<QString>(it->second);
    });
    // start() is a coroutine; syncWait blocks until it yields the endpoint and the run's token.
    m_config = syncWait(m_server->start());
    m_port = m_config.endpoint.port();
    // 1000 bytes with values repeating every 251, so a body taken from the wrong offset differs
    // from the expected slice.
    for (int i = 0; i < 1000; ++i) m_thousand.push_back(static_cast<char>(i % 251));
    store("/lesson.mp4", m_thousand);
    store("/empty.ts", "");
  }

  void store(const std::string& path, const std::string& content) {
    // Each new path gets a temporary file named by how many paths are already mapped (0, 1, ...).
    const QString file = m_root.path() + "/" + QString::number(m_files.size());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content.data(), static_cast<qint64>(content.size()));
    m_files[path] = file;
  }

  std::string target(const std::string& mediaPath, std::optional<std::string> token = std::nullopt) {
    QUrlQuery query;
    query.addQueryItem("token", QString::fromStdString(token.value_or(m_config.token.toStdString())));
    query.addQueryItem("url", QString::fromLatin1(QUrl::toPercentEncoding(
                                  QString("https://") + kMediaHost + QString::fromStdString(mediaPath))));
    return std::string(OfflineMediaServer::kPath) + "?" + query.toString(QUrl::FullyEncoded).toStdString();
  }
  Response get(const std::string& mediaPath, std::map<std::string, std::string> headers = {}) {
    return send(m_port, "GET", target(mediaPath), std::move(headers));
  }

  QTemporaryDir m_root;
  std::map<std::string, QString> m_files;
  std::unique_ptr<OfflineMediaServer> m_server;
  OfflineMediaServerConfig m_config;
  int m_port = 0;
  std::string m_thousand;
};

// Every answer these tests check carries the same CORS headers; the foreign-origin answer is the
// one asserted to lack them.
void expectCors(const Response& r, const std::string& origin) {
  EXPECT_EQ(r["access-control-allow-origin"], origin);
  EXPECT_EQ(r["access-control-allow-methods"], "GET, OPTIONS");
  EXPECT_EQ(r["access-control-allow-headers"], "Range, Content-Type");
  EXPECT_EQ(r["access-control-allow-private-network"], "true");
  EXPECT_EQ(r["vary"], "Origin");
}

}  // namespace

TEST_F(OfflineMediaServerTest, ConfigurationNamesTheLoopbackEndpointAndANewTokenPerRun) {
  EXPECT_EQ(m_config.endpoint.toString(),
            QString("http://127.0.0.1:%1/orvel-offline-media").arg(m_port));
  // The token is checked as 43 characters of the URL-safe base64 alphabet.
  EXPECT_EQ(m_config.token.size(), 43);
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(m_config.token).hasMatch());
  const auto json = m_config.toJson();
  EXPECT_EQ(json.keys(), (QStringList{"endpoint", "token"}));
  // A second start joins the first.
  const auto again = syncWait(m_server->start());
  EXPECT_EQ(again.endpoint, m_config.endpoint);
  EXPECT_EQ(again.token, m_config.token);
  // Another server run: another token.
  OfflineMediaServer other(kOrigin, kMediaHost, {});
  EXPECT_NE(syncWait(other.start()).token, m_config.token);
  // Closing is final.
  m_server->close();
  // A start after close must fail with exactly this message.
  try {
    syncWait(m_server->start());
    FAIL() << "start after close";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Offline media server is closed.");
  }
  // After close the port refuses connections.
  EXPECT_LT(connectTo(m_port), 0);
}

TEST_F(OfflineMediaServerTest, ChecksOriginHostMethodPathTokenAndAddressInOrder) {
  // A preflight on any path is answered 204 with the CORS headers, before any path check.
  const auto preflight = send(m_port, "OPTIONS", "/anything", {{"Origin", kOrigin}});
  EXPECT_EQ(preflight.status, 204);
  expectCors(preflight, kOrigin);

  const auto foreign = get("/lesson.mp4", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_FALSE(foreign.has("access-control-allow-origin"));
  // DNS rebinding: a foreign name that resolves to the loopback address.
  const auto rebound = get("/lesson.mp4", {{"Host", "evil.example:" + std::to_string(m_port)}});
  EXPECT_EQ(rebound.status, 403);

  // A request without Origin is served, and still gets the configured origin in its CORS headers.
  const auto noOrigin = get("/lesson.mp4");
  EXPECT_EQ(noOrigin.status, 200);
  expectCors(noOrigin, kOrigin);

  // The real token with its first character changed (never equal to it).
  std::string wrongToken = m_config.token.toStdString();
  wrongToken[0] = wrongToken[0] == 'x' ? 'y' : 'x';
  // Each row breaks a single check, and the expected statuses follow the order of checks: method
  // and path (404), then token (401), then url (400), then the file lookup (404).
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    int status;
  } cases[] = {
      {"post", "POST", target("/lesson.mp4"), 404},
      {"other path", "GET", "/other?" + target("/lesson.mp4").substr(target("").find('?') + 1), 404},
      {"no token", "GET", std::string(OfflineMediaServer::kPath) + "?url=https%3A%2F%2Fmedia.example.com%2Flesson.mp4", 401},
      {"wrong token", "GET", target("/lesson.mp4", wrongToken), 401},
      {"no url", "GET", std::string(OfflineMediaServer::kPath) + "?token=" + m_config.token.toStdString(), 400},
      {"unparseable url", "GET", std::string(OfflineMediaServer::kPath) + "?token=" + m_config.token.toStdString() + "&url=https%3A%2F%2F%5B", 400},
      {"http url", "GET", std::string(OfflineMediaServer::kPath) + "?token=" + m_config.token.toStdString() + "&url=http%3A%2F%2Fmedia.example.com%2Flesson.mp4", 400},
      {"foreign host", "GET", std::string(OfflineMediaServer::kPath) + "?token=" + m_config.token.toStdString() + "&url=https%3A%2F%2Fother.example%2Flesson.mp4", 400},
      {"not stored", "GET", target("/missing.mp4"), 404},
  };
  // Each failed check answers with an empty body and still carries the CORS headers.
  for (const auto& c : cases) {
    const auto r = send(m_port, c.method, c.target, {{"Origin", kOrigin}});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, "") << c.name;
    expectCors(r, kOrigin);
  }
}

TEST_F(OfflineMediaServerTest, ServesTheRangeTable) {
  struct Case {
    std::optional<std::string> range;
    int status;
    std::string contentRange;  // "<none>" when absent
    int64_t start = 0;
    int64_t length = 0;
  } cases[] = {
      {std::nullopt, 200, "<none>", 0, 1000},
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=500-2000", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes= 10 - 19 ", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=1000-", 416, "bytes */1000"},
      {"bytes=5-2", 416, "bytes */1000"},
      {"bytes=0-10,20-30", 416, "bytes */1000"},
      {"items=0-5", 416, "bytes */1000"},
      {"bytes=-0", 416, "bytes */1000"},
      {"bytes=abc", 416, "bytes */1000"},
      {"bytes=0x10-", 416, "bytes */1000"},
      {"bytes=99999999999999999999-", 416, "bytes */1000"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers;
    if (c.range) headers["Range"] = *c.range;
    const auto r = get("/lesson.mp4", headers);
    const std::string label = c.range.value_or("no range");
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r["content-range"], c.contentRange) << label;
    // A 416 has no body, so the length and body checks do not apply.
    if (c.status == 416) {
      EXPECT_EQ(r.body, "") << label;
      continue;
    }
    // For "bytes=500-2000" the end is cut to 999, so the length is 999 - 500 + 1 = 500.
    EXPECT_EQ(r["content-length"], std::to_string(c.length)) << label;
    EXPECT_EQ(r.body, m_thousand.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.length))) << label;
    EXPECT_EQ(r["accept-ranges"], "bytes") << label;
    EXPECT_EQ(r["cache-control"], "no-store") << label;
    EXPECT_EQ(r["content-type"], "video/mp4") << label;
  }

  const auto emptyWithRange = get("/empty.ts", {{"Range", "bytes=0-"}});
  EXPECT_EQ(emptyWithRange.status, 416);
  EXPECT_EQ(emptyWithRange["content-range"], "bytes */0");
  const auto empty = get("/empty.ts");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty["content-length"], "0");
  EXPECT_EQ(empty["content-type"], "video/mp2t");
  EXPECT_EQ(empty.body, "");
}

// The type follows the last extension of the requested address, compared in lower case: ".M4S"
// maps like ".m4s", and "/a.mp4.bin" is octet-stream.
TEST_F(OfflineMediaServerTest, ContentTypeFollowsTheRequestedAddressInLowerCase) {
  store("/chunk.M4S", "x");
  EXPECT_EQ(get("/chunk.M4S")["content-type"], "video/iso.segment");
  const std::pair<const char*, const char*> table[] = {
      {"/a.ts", "video/mp2t"},      {"/a.m4s", "video/iso.segment"},
      {"/a.mp4", "video/mp4"},      {"/a.M3U8", "application/vnd.apple.mpegurl"},
      {"/a.aac", "audio/aac"},      {"/a.mp3", "audio/mpeg"},
      {"/a.mp4.bin", "application/octet-stream"}, {"/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : table) EXPECT_STREQ(OfflineMediaServer::contentTypeFor(path), type) << path;
}

// Twenty clients read at most 4096 bytes of an 8 MiB body and close; a 200 KiB header is then
// refused with an error status, and the last request shows the server still serves.
TEST_F(OfflineMediaServerTest, SurvivesClientsThatLeaveMidBodyAndOversizedHeaders) {
  store("/big.mp4", std::string(8 * 1024 * 1024, 'b'));
  for (int i = 0; i < 20; ++i) {
    const int fd = connectTo(m_port);
    ASSERT_GE(fd, 0);
    const std::string request = "GET " + target("/big.mp4") + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(m_port) + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);  // gone mid-body
  }
  const auto huge = get("/lesson.mp4", {{"X-Padding", std::string(200 * 1024, 'p')}});
  EXPECT_GE(huge.status, 400);
  EXPECT_EQ(get("/lesson.mp4", {{"Range", "bytes=0-9"}}).body, m_thousand.substr(0, 10));
}

// Requests without a body keep their connection for the next request (a
// player fetches segment after segment on a few connections); a request that
// declares a body is answered without reading it, and its connection closes.
TEST_F(OfflineMediaServerTest, KeepsTheConnectionBetweenRequestsWithoutABody) {
  const int fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
  std::string raw;
  // Reads one whole answer (head and Content-Length bytes) from the socket.
  const auto next = [&]() -> Response {
    char buffer[4096];
    while (true) {
      // An answer is taken only once its whole head is buffered and its declared body has arrived;
      // bytes past it stay in raw for the next answer.
      const size_t end = raw.find("\r\n\r\n");
      if (end != std::string::npos) {
        Response response;
        response.status = std::stoi(raw.substr(9, 3));
        std::string head = raw.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("\r\ncontent-length: ");
        // "\r\ncontent-length: " is 18 characters, so the number starts at at + 18; without the
        // header the body is taken as empty.
        const size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
        // Only Connection: close is recorded, which the rows below assert absent and the POST
        // asserts present.
        if (head.find("\r\nconnection: close") != std::string::npos) response.headers["connection"] = "close";
        if (raw.size() >= end + 4 + length) {
          response.body = raw.substr(end + 4, length);
          raw.erase(0, end + 4 + length);
          return response;
        }
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A closed connection or a failed read gives a Response with status 0.
      if (n <= 0) return {};
      raw.append(buffer, static_cast<size_t>(n));
    }
  };
  const auto ask = [&](const std::string& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return next();
  };
  const struct {
    std::string request;
    int status;
    std::string body;
  } rows[] = {
      {"GET " + target("/lesson.mp4") + " HTTP/1.1\r\n" + host + "Range: bytes=0-9\r\n\r\n", 206,
       m_thousand.substr(0, 10)},
      {"OPTIONS /x HTTP/1.1\r\n" + host + "Origin: " + kOrigin + "\r\n\r\n", 204, ""},
      {"GET " + target("/lesson.mp4", "wrong") + " HTTP/1.1\r\n" + host + "\r\n", 401, ""},
      {"GET " + target("/lesson.mp4") + " HTTP/1.1\r\n" + host + "Range: bytes=-3\r\n\r\n", 206,
       m_thousand.substr(997)},
  };
  // The rows go one after another on the same connection, failed token included, each answer
  // complete and the connection left open.
  for (const auto& row : rows) {
    const Response response = ask(row.request);
    EXPECT_EQ(response.status, row.status) << row.request;
    EXPECT_EQ(response.body, row.body) << row.request;
    EXPECT_FALSE(response.has("connection")) << row.request;
  }
  // The POST declares 100000 body bytes it never sends; the 404 comes without waiting for them.
  const Response posted = ask("POST " + target("/lesson.mp4") + " HTTP/1.1\r\n" + host +
                              "Content-Length: 100000\r\n\r\n");
  EXPECT_EQ(posted.status, 404);
  EXPECT_EQ(posted["connection"], "close");
  char byte;
  // recv returns 0 once the server has closed its side.
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0);  // the server closed it
  ::close(fd);
}

// The download side and the server read an address by one rule: whatever
// the store accepts (characters a browser leaves unescaped included) is
// found and served under the same name.
TEST(OfflineMediaAddressTest, AnAddressTheStoreAcceptsIsServed) {
  QTemporaryDir root;
  orvel::HomeContext context;
  orvel::DownloadStore store([&] { return std::optional<QString>(root.path()); });
  orvel::DownloadEngine engine(context, store);
  // The resolver comes from the engine over the same store, so a lookup hashes the served address
  // as the download side does.
  OfflineMediaServer server(kOrigin, kMediaHost, engine.mediaFileResolver());
  const auto config = syncWait(server.start());
  const QString addresses[] = {
      "https://media.example.com/l/a.mp4?sig=a|b^c{d}e\\f\"g",
      "https://media.example.com/l/b.mp4?Policy=x%7Cy&Key-Pair-Id=K|1#t=5",
      "https://media.example.com/l/c d.ts",
      "https://media.example.com/l/{e}|f^g.m4s?x=\"y\"",
      "https://media.example.com/l/%7Bh%7D.aac",
      "https://media.example.com/l/\u062f\u0631\u0633.mp3?q=\u0627",
  };
  int index = 0;
  for (const QString& address : addresses) {
    SCOPED_TRACE(address.toStdString());
    // hashName throws for an address the store rejects, so getting past this line shows the store
    // accepts it.
    const QString name = orvel::DownloadStore::hashName(address);  // the store accepts it
    // The file goes where the store keeps it: folders named by the first and second characters of
    // its name.
    const QString folder = root.path() + "/" + name[0] + "/" + name[1];
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string content = "lesson " + std::to_string(index++);
    file.write(content.data(), static_cast<qint64>(content.size()));
    file.close();

    // As the page's bridge asks: the address as one query value.
    const std::string target = std::string(OfflineMediaServer::kPath) + "?token=" + config.token.toStdString() +
                               "&url=" + QUrl::toPercentEncoding(address).toStdString();
    const auto r = send(config.endpoint.port(), "GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, content);
  }
}

// originOf drops the scheme's default port and keeps any other; pendingConfig gives nothing until
// startOfflineMediaServer runs, and then the same endpoint and token as a direct start, since a
// second start joins the first.
TEST(OfflineMediaTest, KeepsTheStartedServersConfigurationForTheInjection) {
  orvel::HomeContext context;
  context.appUrl = "https://app.example.com:443/home";
  context.settings.mediaHost = kMediaHost;
  orvel::OfflineMedia media(context, {});
  EXPECT_EQ(orvel::OfflineMedia::originOf("https://app.example.com:8443/x"), "https://app.example.com:8443");
  EXPECT_EQ(orvel::OfflineMedia::originOf(context.appUrl), "https://app.example.com");
  EXPECT_FALSE(syncWait(media.pendingConfig()));  // not started
  media.startOfflineMediaServer();
  const auto config = syncWait(media.pendingConfig());
  ASSERT_TRUE(config);
  const auto direct = syncWait(media.server().start());
  EXPECT_EQ(config->endpoint, direct.endpoint);
  EXPECT_EQ(config->token, direct.token);
  EXPECT_EQ(config->token.size(), 43);
  // The JSON form carries the same texts.
  const auto json = config->toJson();
  EXPECT_EQ(json.value("endpoint").toString(), direct.endpoint.toString());
  EXPECT_EQ(json.value("token").toString(), direct.token);
}
