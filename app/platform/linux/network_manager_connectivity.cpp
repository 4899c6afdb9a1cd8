#include "platform/linux/network_manager_connectivity.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QNetworkInterface>

#include "common/async.h"
#include "platform/linux/dbus_calls.h"

namespace orvel::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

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
  // "tun": OpenVPN and the other TUN-based clients NetworkManager lists.
  if (type == QLatin1String("vpn") || type == QLatin1String("wireguard") || type == QLatin1String("tun")) {
    return ConnectionKind::Vpn;
  }
  if (type == QLatin1String("802-11-wireless")) return ConnectionKind::Wifi;
  if (type == QLatin1String("802-3-ethernet")) return ConnectionKind::Ethernet;
  if (type == QLatin1String("gsm") || type == QLatin1String("cdma")) return ConnectionKind::Mobile;
  if (type == QLatin1String("bluetooth")) return ConnectionKind::Bluetooth;
  return ConnectionKind::Other;
}

ConnectionKind NetworkManagerConnectivity::kindOfInterface(const QString& name) {
  // Tunnels only: ppp is DSL or a mobile modem as often as a VPN.
  for (const char* prefix : {"tun", "tap", "wg"}) {
    if (name.startsWith(QLatin1String(prefix))) return ConnectionKind::Vpn;
  }
  if (name.startsWith(QLatin1String("ppp")) || name.startsWith(QLatin1String("wwan"))) return ConnectionKind::Mobile;
  if (name.startsWith(QLatin1String("wl"))) return ConnectionKind::Wifi;
  if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth"))) return ConnectionKind::Ethernet;
  return ConnectionKind::Other;
}

QCoro::Task<std::optional<QList<ConnectionKind>>> NetworkManagerConnectivity::readNetworkManager() {
  std::optional<QList<ConnectionKind>> none;
  const auto bus = co_await dbus::connect(QDBusConnection::SystemBus);
  if (!bus) co_return none;
  // Without NetworkManager the bus answers at once that the name is unknown.
  const auto active = co_await dbus::getProperty(*bus, kService, kPath, kService, QStringLiteral("ActiveConnections"));
  if (!active) co_return none;
  const auto paths = qdbus_cast<QList<QDBusObjectPath>>(*active);
  QList<ConnectionKind> kinds;
  for (const auto& path : paths) {
    const auto type = co_await dbus::getProperty(*bus, kService, path.path(),
                                                 kService + QStringLiteral(".Connection.Active"), QStringLiteral("Type"));
    if (!type) continue;  // gone meanwhile
    const QString text = type->toString();
    if (text == QLatin1String("loopback")) continue;
    addKind(kinds, kindOfConnectionType(text));
  }
  if (kinds.isEmpty()) kinds << ConnectionKind::None;
  std::optional<QList<ConnectionKind>> result = kinds;
  co_return result;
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
  const auto fromNetworkManager = co_await readNetworkManager();
  QList<ConnectionKind> kinds = fromNetworkManager ? *fromNetworkManager : readInterfaces();
  co_return kinds;
}

std::unique_ptr<ConnectivitySubscription> NetworkManagerConnectivity::onConnectivityChanged(
    std::function<void(QList<ConnectionKind>)> listener) {
  const int id = m_nextListener++;
  m_listeners.emplace(id, std::move(listener));
  if (!m_following) {
    m_following = true;
    spawn(startFollowing(++m_followGeneration));
  }
  return std::make_unique<Subscription>(this, id);
}

QCoro::Task<> NetworkManagerConnectivity::startFollowing(quint64 generation) {
  const auto first = co_await readNetworkManager();
  if (generation != m_followGeneration || !m_following) co_return;  // stopped meanwhile
  if (first) {
    m_last = *first;
    m_followingNetworkManager = true;
    // No service name: Qt would look its owner up with a blocking call.
    // The path is NetworkManager's own.
    QDBusConnection::systemBus().connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                         SLOT(onNetworkManagerChanged()));
    co_return;
  }
  m_last = readInterfaces();
  m_poll = Clock::instance().start(kInterfacePollPeriod, [this] { publish(readInterfaces()); }, true);
}

void NetworkManagerConnectivity::stopFollowingIfIdle() {
  if (!m_listeners.empty() || !m_following) return;
  m_following = false;
  ++m_followGeneration;
  m_poll.reset();
  if (std::exchange(m_followingNetworkManager, false)) {
    QDBusConnection::systemBus().disconnect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                            SLOT(onNetworkManagerChanged()));
  }
}

void NetworkManagerConnectivity::onNetworkManagerChanged() { spawn(readAndPublish(++m_readSequence)); }

QCoro::Task<> NetworkManagerConnectivity::readAndPublish(quint64 sequence) {
  const auto kinds = co_await readNetworkManager();
  // Reads may overlap: only the newest one speaks.
  if (sequence != m_readSequence || !m_followingNetworkManager || !kinds) co_return;
  publish(*kinds);
}

void NetworkManagerConnectivity::publish(const QList<ConnectionKind>& kinds) {
  if (kinds == m_last) return;
  m_last = kinds;
  auto listeners = m_listeners;  // a listener may unsubscribe
  for (auto& [id, listener] : listeners) listener(kinds);
}

Connectivity* systemConnectivity() { return &NetworkManagerConnectivity::instance(); }

}  // namespace orvel::platform
