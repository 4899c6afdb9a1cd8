#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

struct MHD_Daemon;
struct MHD_Connection;

namespace orvel {

// One request as the callback server saw it: method, path, the decoded
// query parameters in order, and the Host header.
struct LoopbackRequest {
  QByteArray method;
  QString path;
  QList<QPair<QString, QString>> query;
  QString host;

  // The first value of a query parameter, if present.
  std::optional<QString> queryValue(const QString& name) const;
};

// A one-page HTTP server on 127.0.0.1 with a port the system picks: every
// request, whatever its method and path, is answered 200 with `page`
// (text/html; charset=utf-8) and, once the answer went out in full, handed
// to `handler` on the thread that created the server.
//
// Thread: created, listened and closed on one thread with an event loop
// (the UI thread). The server's own thread only answers the fixed page and
// posts the request; it touches nothing else. After close() (and after the
// destructor) the handler is never called, not even for requests already
// answered.
class LoopbackCallbackServer {
 public:
  using Handler = std::function<void(LoopbackRequest)>;

  LoopbackCallbackServer(QByteArray page, Handler handler);
  ~LoopbackCallbackServer();
  LoopbackCallbackServer(const LoopbackCallbackServer&) = delete;
  LoopbackCallbackServer& operator=(const LoopbackCallbackServer&) = delete;

  // Binds and starts serving; throws std::runtime_error when that fails.
  void listen();
  quint16 port() const { return m_port; }
  bool isListening() const { return m_daemon != nullptr; }
  // Stops at once, dropping open connections.
  void close();

  // The server thread's request callback (internal).
  static int answer(void* self, ::MHD_Connection* connection, const char* url,
                    const char* method, const char* version, const char* uploadData,
                    size_t* uploadDataSize, void** state);
  static void completed(void* self, ::MHD_Connection* connection, void** state, int termination);

 private:

  const QByteArray m_page;
  Handler m_handler;
  MHD_Daemon* m_daemon = nullptr;
  quint16 m_port = 0;
  QObject* m_receiver = nullptr;  // lives on the creating thread; deleted by close()
};

}  // namespace orvel
