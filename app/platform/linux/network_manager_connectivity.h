#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "platform/connectivity.h"

namespace orvel::platform {

// Connectivity on Linux. With NetworkManager on the system bus: the types of
// its active connections ("vpn", "wireguard" and "tun" are VPNs), followed
// live through its property changes. Without it: the network interfaces
// that are up (tun, tap and wg interfaces count as VPNs; ppp is a modem
// link), looked at again every few seconds while someone listens. Every bus
// call is asynchronous, with a time limit: a stuck bus never blocks.
//
// Thread: UI thread. One process-wide instance (instance()).
class NetworkManagerConnectivity : public QObject, public Connectivity {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kInterfacePollPeriod{5000};

  static NetworkManagerConnectivity& instance();

  QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;
  std::unique_ptr<ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<ConnectionKind>)> listener) override;

  // The kind of a NetworkManager connection type ("vpn", "802-11-wireless", ...).
  static ConnectionKind kindOfConnectionType(const QString& type);
  // The kind of a network interface by its name ("tun0", "wg0", "eth0", ...).
  static ConnectionKind kindOfInterface(const QString& name);

 private slots:
  void onNetworkManagerChanged();

 private:
  class Subscription;
  NetworkManagerConnectivity();
  // The kinds NetworkManager reports; absent without NetworkManager.
  static QCoro::Task<std::optional<QList<ConnectionKind>>> readNetworkManager();
  static QList<ConnectionKind> readInterfaces();
  void publish(const QList<ConnectionKind>& kinds);
  QCoro::Task<> startFollowing(quint64 generation);
  QCoro::Task<> readAndPublish(quint64 sequence);
  void stopFollowingIfIdle();

  std::map<int, std::function<void(QList<ConnectionKind>)>> m_listeners;
  int m_nextListener = 0;
  bool m_following = false;
  bool m_followingNetworkManager = false;
  quint64 m_followGeneration = 0;
  quint64 m_readSequence = 0;
  std::unique_ptr<TimerHandle> m_poll;
  QList<ConnectionKind> m_last;
};

}  // namespace orvel::platform
