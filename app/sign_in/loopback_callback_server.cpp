/*
 * Wraps a libmicrohttpd daemon on the loopback address that answers every request with one fixed
 * page. answer runs on the daemon's threads: its first call for a request stores a new
 * LoopbackRequest in the per-request state, and later calls discard any body. The final call
 * records method, path, query and Host and queues the page. completed then takes that state and,
 * only for a request that ended cleanly, posts a copy to m_receiver so the handler runs on the
 * creating thread.
 */
#include "sign_in/loopback_callback_server.h"

#include <QMetaObject>

#include <microhttpd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/loopback_address.h"

namespace orvel {

std::optional<QString> LoopbackRequest::queryValue(const QString& name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

LoopbackCallbackServer::LoopbackCallbackServer(QByteArray page, Handler handler)
    : m_page(std::move(page)), m_handler(std::move(handler)) {}

LoopbackCallbackServer::~LoopbackCallbackServer() { close(); }

namespace {

MHD_Result trampoline(void* self, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, const char* uploadData, size_t* uploadDataSize,
                      void** state) {
  return static_cast<MHD_Result>(LoopbackCallbackServer::answer(
      self, connection, url, method, version, uploadData, uploadDataSize, state));
}

void completedTrampoline(void* self, MHD_Connection* connection, void** state,
                         MHD_RequestTerminationCode termination) {
  LoopbackCallbackServer::completed(self, connection, state, static_cast<int>(termination));
}

}  // namespace

void LoopbackCallbackServer::listen() {
  if (m_daemon) return;
  // Queued calls on this QObject run in the creating thread's event loop, and deleting it discards
  // those not yet run.
  m_receiver = new QObject();
  const platform::LoopbackAddress address;
  // One thread per connection plus an internal polling thread; a connection idle for 30 seconds is
  // dropped.
  m_daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
      &trampoline, this,
      MHD_OPTION_SOCK_ADDR, address.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &completedTrampoline, this,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(30), MHD_OPTION_END);
  if (m_daemon == nullptr) {
    delete std::exchange(m_receiver, nullptr);
    throw std::runtime_error("The sign-in callback server could not listen on the loopback interface.");
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  m_port = info ? info->port : 0;
}

void LoopbackCallbackServer::close() {
  // The daemon is stopped before the receiver is deleted, so no server thread can post to a
  // receiver that is being destroyed.
  if (auto* daemon = std::exchange(m_daemon, nullptr)) MHD_stop_daemon(daemon);  // joins its threads
  // Requests posted but not yet handled go with the receiver.
  delete std::exchange(m_receiver, nullptr);
}

namespace {

MHD_Result collectArgument(void* target, MHD_ValueKind, const char* key, const char* value) {
  static_cast<QList<QPair<QString, QString>>*>(target)->append(
      {QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString()});
  return MHD_YES;
}

}  // namespace

// Runs on the server's thread: reads only the immutable page and posts the
// request to the receiver's thread.
int LoopbackCallbackServer::answer(void* self, MHD_Connection* connection, const char* url,
                                   const char* method, const char*, const char*,
                                   size_t* uploadDataSize, void** state) {
  auto* server = static_cast<LoopbackCallbackServer*>(self);
  // libmicrohttpd calls this several times per request: first after the headers with empty state,
  // then for each body chunk, then once with nothing left to upload.
  if (*state == nullptr) {  // headers only so far
    *state = new LoopbackRequest();
    return MHD_YES;
  }
  if (*uploadDataSize != 0) {  // a body is read and ignored
    *uploadDataSize = 0;
    return MHD_YES;
  }
  LoopbackRequest& request = *static_cast<LoopbackRequest*>(*state);
  request.method = QByteArray(method);
  request.path = QString::fromUtf8(url);
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArgument, &request.query);
  if (const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)) {
    request.host = QString::fromUtf8(host);
  }

  // MHD_RESPMEM_PERSISTENT serves m_page's bytes without copying them, which depends on m_page
  // staying unchanged for the daemon's lifetime.
  MHD_Response* response = MHD_create_response_from_buffer(
      static_cast<size_t>(server->m_page.size()), const_cast<char*>(server->m_page.constData()),
      MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const int queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // Destroying right after queueing is allowed because the queued connection keeps its own
  // reference to the response.
  MHD_destroy_response(response);
  return queued;
}

// Runs on the server's thread once a request has ended: a request that was
// answered in full goes to the handler, so that closing the server from
// there never cuts the page short.
void LoopbackCallbackServer::completed(void* self, MHD_Connection*, void** state, int termination) {
  // The unique_ptr frees the request on every path, including aborted requests and a null state.
  std::unique_ptr<LoopbackRequest> request(static_cast<LoopbackRequest*>(*state));
  *state = nullptr;
  if (!request || termination != MHD_REQUEST_TERMINATED_COMPLETED_OK) return;
  auto* server = static_cast<LoopbackCallbackServer*>(self);
  Handler handler = server->m_handler;
  // Only copies of the handler and the request cross to the receiver's thread, so nothing
  // allocated for the connection is shared with it.
  QMetaObject::invokeMethod(
      server->m_receiver, [handler, r = *request] { handler(r); }, Qt::QueuedConnection);
}

}  // namespace orvel
