#pragma once

// winsock2.h first: before windows.h, and iphlpapi.h's adapter records
// need it.
#include <winsock2.h>

#include <iphlpapi.h>

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "platform/connectivity.h"

namespace orvel::platform {

// What the connectivity service looks at in one network adapter.
struct AdapterRecord {
  ULONG ifType = 0;      // IF_TYPE_*
  ULONG tunnelType = 0;  // TUNNEL_TYPE_*, for IF_TYPE_TUNNEL
  bool up = false;       // operational status up
  QString description;   // the driver's description ("TAP-Windows Adapter V9")
  // For a PPP adapter: the device type of the dial-up connection it belongs
  // to ("vpn", "PPPoE", "modem", ...); empty when not known.
  QString dialUpDeviceType;
};

// The record of an adapter from GetAdaptersAddresses. `dialUpDeviceTypes`:
// the device type of each active dial-up connection by its name, which a
// PPP adapter carries as its friendly name.
AdapterRecord adapterRecord(const IP_ADAPTER_ADDRESSES& adapter,
                            const QHash<QString, QString>& dialUpDeviceTypes);

// The kind of connection an adapter gives, or nothing for an adapter that
// gives none of its own: down, loopback, or a transition tunnel (Teredo,
// 6to4, ISATAP, IP-HTTPS) that carries IPv6 over the real connection.
// VPNs: the drivers VPN clients install (TAP-Windows and its renamed copies,
// Wintun, WireGuard, OpenVPN's own, and the virtual adapters of the common
// commercial clients), whichever type they report; other tunnels and
// vendor-virtual adapters; dial-up connections of the VPN device type.
// PPPoE is broadband over Ethernet, not a VPN.
std::optional<ConnectionKind> classifyAdapter(const AdapterRecord& adapter);

// The kinds the adapters give, each once in order of first appearance;
// [None] when none gives any.
QList<ConnectionKind> connectionKinds(const std::vector<AdapterRecord>& adapters);

// The machine's adapters now (GetAdaptersAddresses and the active dial-up
// connections). Blocking: any thread but the UI thread.
std::vector<AdapterRecord> readAdapterRecords();

// Connectivity on Windows: the adapters, read on a thread of their own and
// looked at again every few seconds while someone listens.
//
// Thread: UI thread (answers and listeners included); only `read` runs
// elsewhere, one read at a time per request.
class AdapterConnectivity : public Connectivity {
 public:
  static constexpr std::chrono::milliseconds kPollPeriod{5000};
  using Read = std::function<std::vector<AdapterRecord>()>;

  // `read` runs on a worker thread; `clock` times the polls.
  explicit AdapterConnectivity(Read read = readAdapterRecords, Clock* clock = nullptr);
  ~AdapterConnectivity() override;

  QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;
  std::unique_ptr<ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<ConnectionKind>)> listener) override;

 private:
  class Subscription;
  QCoro::Task<QList<ConnectionKind>> readOffThread();
  QCoro::Task<> poll(quint64 generation);
  void publish(const QList<ConnectionKind>& kinds);

  Read m_read;
  Clock* m_clock;
  std::map<int, std::function<void(QList<ConnectionKind>)>> m_listeners;
  int m_nextListener = 0;
  // Bumped when following stops: a read that ends later publishes nothing.
  quint64 m_generation = 0;
  bool m_reading = false;
  std::unique_ptr<TimerHandle> m_poll;
  std::optional<QList<ConnectionKind>> m_last;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orvel::platform
