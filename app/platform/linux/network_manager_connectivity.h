#pragma once

#include <QObject>

#include <map>
#include <memory>

#include "common/clock.h"
#include "platform/connectivity.h"

namespace orvel::platform {

// Connectivity on Linux. With NetworkManager on the system bus: the types of
// its active connections ("vpn" and "wireguard" are VPNs), followed live
// through its property changes. Without it: the network interfaces that are
// up (tun, tap, wg and ppp interfaces count as VPNs), looked at again every
// few seconds while someone listens.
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
  bool networkManagerAvailable() const;
  QList<ConnectionKind> readNetworkManager() const;
  static QList<ConnectionKind> readInterfaces();
  void publish(const QList<ConnectionKind>& kinds);
  void startFollowing();
  void stopFollowingIfIdle();

  std::map<int, std::function<void(QList<ConnectionKind>)>> m_listeners;
  int m_nextListener = 0;
  bool m_following = false;
  std::unique_ptr<TimerHandle> m_poll;
  QList<ConnectionKind> m_last;
};

}  // namespace orvel::platform
