#include "link_plugin.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace orvel::links {
namespace {

// Links kept while the core listens to none; once full, later starts are
// refused (their link was not taken) and act on their own.
constexpr std::size_t kMaxPendingLinks = 32;

bool peerIsThisUser(const QLocalSocket* socket) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  const auto fd = static_cast<int>(socket->socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::getuid();
}

}  // namespace

QString SafeLinkForm(const QString& link) {
  const QUrl url(link);
  if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("(not an address)");
  QString form = url.scheme() + QLatin1Char(':');
  if (!url.authority().isEmpty()) form += QStringLiteral("//") + url.host();
  return form + url.path(QUrl::FullyEncoded);
}

LinkPlugin::LinkPlugin(QObject* parent) : QObject(parent) {}

LinkPlugin::~LinkPlugin() {
  if (m_server != nullptr) m_server->close();  // removes the socket file
}

bool LinkPlugin::listen(const std::string& socketPath) {
  const QString path = QString::fromStdString(socketPath);
  if (m_server == nullptr) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LinkPlugin::onNewConnection);
  }
  QLocalServer::removeServer(path);
  return m_server->listen(path);
}

void LinkPlugin::onNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    if (!peerIsThisUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(static_cast<qint64>(kLinkMessageHeaderSize + kMaxLinkPayloadSize));
    m_readers.insert(socket, LinkMessageReader());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      m_readers.remove(socket);
      socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
  }
}

void LinkPlugin::onReadyRead(QLocalSocket* socket) {
  auto reader = m_readers.find(socket);
  if (reader == m_readers.end()) return;
  auto state = reader->state();
  while (state == LinkMessageReader::State::NeedMore && socket->bytesAvailable() > 0) {
    state = reader->feed(socket->read(static_cast<qint64>(reader->wanted())));
  }
  if (state == LinkMessageReader::State::NeedMore) return;
  if (state == LinkMessageReader::State::Invalid) {
    qWarning("Dropped a malformed message on the instance socket.");
    m_readers.erase(reader);
    socket->abort();
    return;
  }
  const LinkMessageKind kind = reader->kind();
  const QString link = reader->link();
  m_readers.erase(reader);
  if (kind == LinkMessageKind::Link && m_pending.size() >= kMaxPendingLinks) {
    qWarning("Refused a link: %zu links already wait for the application.", m_pending.size());
    socket->abort();
    return;
  }
  socket->write(&kLinkMessageAccepted, 1);
  socket->flush();
  socket->disconnectFromServer();
  if (kind == LinkMessageKind::Link) {
    receiveLink(link);
  } else {
    emit showRequested();
  }
}

void LinkPlugin::receiveLink(const QString& link) {
  qInfo("Received link %s.", qUtf8Printable(SafeLinkForm(link)));
  m_pending.push_back(link);
  scheduleDelivery();
}

void LinkPlugin::setListener(Listener listener) {
  m_listener = std::move(listener);
  scheduleDelivery();
}

void LinkPlugin::scheduleDelivery() {
  if (m_deliveryScheduled || !m_listener || m_pending.empty()) return;
  m_deliveryScheduled = true;
  QTimer::singleShot(0, this, &LinkPlugin::deliverPending);
}

void LinkPlugin::deliverPending() {
  m_deliveryScheduled = false;
  // The listener may replace or remove itself while handling a link.
  while (m_listener && !m_pending.empty()) {
    const QString link = m_pending.front();
    m_pending.pop_front();
    const Listener listener = m_listener;
    listener(link);
  }
}

void LinkPlugin::publishTo(OrvelPluginRegistrarRef registrar) {
  if (registrar == nullptr) return;
  OrvelPluginRegistrarPublish(registrar, &m_source, &LinkPlugin::onEngineShutdown);
}

void LinkPlugin::onEngineShutdown(void* instance) {
  auto* source = static_cast<OrvelLinkSource*>(instance);
  static_cast<LinkPlugin*>(source->self)->setListener({});
}

void LinkPlugin::setSourceListener(void* self, OrvelLinkListener listener, void* userData) {
  auto* plugin = static_cast<LinkPlugin*>(self);
  if (listener == nullptr) {
    plugin->setListener({});
    return;
  }
  plugin->setListener([listener, userData](const QString& link) {
    const QByteArray text = link.toUtf8();
    listener(text.constData(), static_cast<size_t>(text.size()), userData);
  });
}

}  // namespace orvel::links
