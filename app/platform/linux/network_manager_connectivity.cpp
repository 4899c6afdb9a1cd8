#include "platform/linux/network_manager_connectivity.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QNetworkInterface>

namespace orvel::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QVariant readProperty(const QString& path, const QString& interface, const QString& name) {
  QDBusInterface properties(kService, path, kProperties, QDBusConnection::systemBus());
  QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
  return reply.isValid() ? reply.value().variant() : QVariant();
}

void addKind(QList<ConnectionKind>& kinds, ConnectionKind kind) {
  if (!kinds.contains(kind)) kinds << kind;
}

}  // namespace

class NetworkManagerConnectivity::Subscription : public ConnectivitySubscription {
 public:
  Subscription(NetworkManagerConnectivity* owner, int id) : m_owner(owner), m_id(id) {}
  ~Subscription() override {
    m_owner->m_listeners.erase(m_id);
    m_owner->stopFollowingIfIdle();
  }

 private:
  NetworkManagerConnectivity* m_owner;  // process-wide, outlives subscriptions
  int m_id;
};

NetworkManagerConnectivity::NetworkManagerConnectivity() = default;

NetworkManagerConnectivity& NetworkManagerConnectivity::instance() {
  static NetworkManagerConnectivity* connectivity = new NetworkManagerConnectivity();
  return *connectivity;
}

ConnectionKind NetworkManagerConnectivity::kindOfConnectionType(const QString& type) {
  if (type == QLatin1String("vpn") || type == QLatin1String("wireguard")) return ConnectionKind::Vpn;
  if (type == QLatin1String("802-11-wireless")) return ConnectionKind::Wifi;
  if (type == QLatin1String("802-3-ethernet")) return ConnectionKind::Ethernet;
  if (type == QLatin1String("gsm") || type == QLatin1String("cdma")) return ConnectionKind::Mobile;
  if (type == QLatin1String("bluetooth")) return ConnectionKind::Bluetooth;
  return ConnectionKind::Other;
}

ConnectionKind NetworkManagerConnectivity::kindOfInterface(const QString& name) {
  for (const char* prefix : {"tun", "tap", "wg", "ppp"}) {
    if (name.startsWith(QLatin1String(prefix))) return ConnectionKind::Vpn;
  }
  if (name.startsWith(QLatin1String("wl"))) return ConnectionKind::Wifi;
  if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth"))) return ConnectionKind::Ethernet;
  return ConnectionKind::Other;
}

bool NetworkManagerConnectivity::networkManagerAvailable() const {
  auto bus = QDBusConnection::systemBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  return bus.interface()->isServiceRegistered(kService).value();
}

QList<ConnectionKind> NetworkManagerConnectivity::readNetworkManager() const {
  QList<ConnectionKind> kinds;
  const QVariant active = readProperty(kPath, kService, QStringLiteral("ActiveConnections"));
  const auto paths = qdbus_cast<QList<QDBusObjectPath>>(active);
  for (const auto& path : paths) {
    const QString type =
        readProperty(path.path(), kService + QStringLiteral(".Connection.Active"), QStringLiteral("Type")).toString();
    if (type == QLatin1String("loopback")) continue;
    addKind(kinds, kindOfConnectionType(type));
  }
  if (kinds.isEmpty()) kinds << ConnectionKind::None;
  return kinds;
}

QList<ConnectionKind> NetworkManagerConnectivity::readInterfaces() {
  QList<ConnectionKind> kinds;
  for (const auto& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
    addKind(kinds, kindOfInterface(interface.name()));
  }
  if (kinds.isEmpty()) kinds << ConnectionKind::None;
  return kinds;
}

QCoro::Task<QList<ConnectionKind>> NetworkManagerConnectivity::checkConnectivity() {
  co_return networkManagerAvailable() ? readNetworkManager() : readInterfaces();
}

std::unique_ptr<ConnectivitySubscription> NetworkManagerConnectivity::onConnectivityChanged(
    std::function<void(QList<ConnectionKind>)> listener) {
  const int id = m_nextListener++;
  m_listeners.emplace(id, std::move(listener));
  startFollowing();
  return std::make_unique<Subscription>(this, id);
}

void NetworkManagerConnectivity::startFollowing() {
  if (m_following) return;
  m_following = true;
  if (networkManagerAvailable()) {
    m_last = readNetworkManager();
    QDBusConnection::systemBus().connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                         SLOT(onNetworkManagerChanged()));
    return;
  }
  m_last = readInterfaces();
  m_poll = Clock::instance().start(kInterfacePollPeriod, [this] { publish(readInterfaces()); }, true);
}

void NetworkManagerConnectivity::stopFollowingIfIdle() {
  if (!m_listeners.empty() || !m_following) return;
  m_following = false;
  m_poll.reset();
  QDBusConnection::systemBus().disconnect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                          SLOT(onNetworkManagerChanged()));
}

void NetworkManagerConnectivity::onNetworkManagerChanged() { publish(readNetworkManager()); }

void NetworkManagerConnectivity::publish(const QList<ConnectionKind>& kinds) {
  if (kinds == m_last) return;
  m_last = kinds;
  auto listeners = m_listeners;  // a listener may unsubscribe
  for (auto& [id, listener] : listeners) listener(kinds);
}

Connectivity* systemConnectivity() { return &NetworkManagerConnectivity::instance(); }

}  // namespace orvel::platform
