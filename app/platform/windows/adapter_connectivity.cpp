#include "platform/windows/adapter_connectivity.h"

#include <windows.h>

#include <ras.h>
#include <raserror.h>

#include <QThread>

#include <exception>

#include "common/async.h"
#include "common/promise.h"

namespace orvel::platform {
namespace {

// Interface types MinGW's headers may lack.
constexpr ULONG kPropVirtual = 53;  // IF_TYPE_PROP_VIRTUAL
constexpr ULONG kWwanPp = 243;      // IF_TYPE_WWANPP (GSM)
constexpr ULONG kWwanPp2 = 244;     // IF_TYPE_WWANPP2 (CDMA)

// Tunnels that carry IPv6 over the machine's own IPv4 connection.
bool isTransitionTunnel(ULONG tunnelType) {
  switch (tunnelType) {
    case TUNNEL_TYPE_6TO4:
    case TUNNEL_TYPE_ISATAP:
    case TUNNEL_TYPE_TEREDO:
    case TUNNEL_TYPE_IPHTTPS:
      return true;
    default:
      return false;
  }
}

// The adapters VPN clients install, by the driver's description. Most
// report as Ethernet, so their type alone does not tell them apart:
// OpenVPN's TAP-Windows (and the copies commercial clients rename
// "TAP-<name>"), Wintun and WireGuard (whose adapters carry the client's
// own tunnel name, "WireGuard Tunnel", "NordLynx Tunnel"), OpenVPN's data
// channel driver, and the virtual adapters of Cisco AnyConnect / Secure
// Client, Fortinet, Palo Alto GlobalProtect (PANGP), Juniper / Pulse
// Secure, SonicWall and Check Point. Any other adapter that names itself a
// VPN counts too.
bool describesVpnAdapter(const QString& description) {
  const QString text = description.toLower();
  if (text.startsWith(QLatin1String("tap-"))) return true;
  static const char* const kNames[] = {
      "tap-windows",
      "tap adapter",
      "wintun",
      "wireguard",
      "nordlynx",
      "openvpn",
      "anyconnect",
      "cisco secure client",
      "fortinet",
      "pangp",
      "globalprotect",
      "juniper networks virtual adapter",
      "pulse secure",
      "sonicwall",
      "check point virtual network adapter",
      "vpn",
  };
  for (const char* name : kNames) {
    if (text.contains(QLatin1String(name))) return true;
  }
  return false;
}

// A PPP adapter by the device type of its dial-up connection; when that is
// not known, by the connection's name (Windows names a new VPN connection
// "VPN Connection", a PPPoE one "Broadband Connection").
ConnectionKind kindOfDialUp(const AdapterRecord& adapter) {
  const QString& type = adapter.dialUpDeviceType;
  if (type.compare(QLatin1String("vpn"), Qt::CaseInsensitive) == 0) return ConnectionKind::Vpn;
  // Broadband over the Ethernet link to the modem.
  if (type.compare(QLatin1String("PPPoE"), Qt::CaseInsensitive) == 0)
    return ConnectionKind::Ethernet;
  if (type.isEmpty() && describesVpnAdapter(adapter.description)) return ConnectionKind::Vpn;
  return ConnectionKind::Other;
}

QString textOf(const wchar_t* text) {
  return text != nullptr ? QString::fromWCharArray(text) : QString();
}

using RasEnumConnectionsFunction = DWORD(WINAPI*)(RASCONNW*, DWORD*, DWORD*);

// Loaded at first use from the system folder: the program does not need
// dial-up networking to start.
RasEnumConnectionsFunction rasEnumConnections() {
  static const RasEnumConnectionsFunction function = [] {
    HMODULE ras = LoadLibraryExW(L"rasapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return ras != nullptr ? reinterpret_cast<RasEnumConnectionsFunction>(
                                reinterpret_cast<void*>(GetProcAddress(ras, "RasEnumConnectionsW")))
                          : nullptr;
  }();
  return function;
}

// The device type of each active dial-up connection (VPN, PPPoE, modem) by
// the connection's name; empty when there are none or the list cannot be read.
QHash<QString, QString> readDialUpDeviceTypes() {
  QHash<QString, QString> types;
  const RasEnumConnectionsFunction enumerate = rasEnumConnections();
  if (enumerate == nullptr) return types;
  std::vector<RASCONNW> connections(1);
  DWORD result = ERROR_BUFFER_TOO_SMALL;
  DWORD count = 0;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_TOO_SMALL; ++attempt) {
    for (auto& connection : connections) connection.dwSize = sizeof(RASCONNW);
    DWORD bytes = static_cast<DWORD>(connections.size() * sizeof(RASCONNW));
    count = 0;
    result = enumerate(connections.data(), &bytes, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) connections.resize(bytes / sizeof(RASCONNW) + 1);
  }
  if (result != ERROR_SUCCESS) return types;
  for (DWORD i = 0; i < count && i < connections.size(); ++i) {
    types.insert(textOf(connections[i].szEntryName), textOf(connections[i].szDeviceType));
  }
  return types;
}

}  // namespace

AdapterRecord adapterRecord(const IP_ADAPTER_ADDRESSES& adapter,
                            const QHash<QString, QString>& dialUpDeviceTypes) {
  AdapterRecord record;
  record.ifType = adapter.IfType;
  record.tunnelType = adapter.TunnelType;
  record.up = adapter.OperStatus == IfOperStatusUp;
  record.description = textOf(adapter.Description);
  // A dial-up connection's adapter carries the connection's name.
  if (adapter.IfType == IF_TYPE_PPP)
    record.dialUpDeviceType = dialUpDeviceTypes.value(textOf(adapter.FriendlyName));
  return record;
}

std::optional<ConnectionKind> classifyAdapter(const AdapterRecord& adapter) {
  if (!adapter.up || adapter.ifType == IF_TYPE_SOFTWARE_LOOPBACK) return std::nullopt;
  if (adapter.ifType == IF_TYPE_TUNNEL && isTransitionTunnel(adapter.tunnelType))
    return std::nullopt;
  if (adapter.ifType == IF_TYPE_PPP) return kindOfDialUp(adapter);
  if (describesVpnAdapter(adapter.description)) return ConnectionKind::Vpn;
  switch (adapter.ifType) {
    case IF_TYPE_ETHERNET_CSMACD:
      return ConnectionKind::Ethernet;
    case IF_TYPE_IEEE80211:
      return ConnectionKind::Wifi;
    case kWwanPp:
    case kWwanPp2:
      return ConnectionKind::Mobile;
    case IF_TYPE_TUNNEL:
    case kPropVirtual:
      return ConnectionKind::Vpn;
    default:
      return ConnectionKind::Other;
  }
}

QList<ConnectionKind> connectionKinds(const std::vector<AdapterRecord>& adapters) {
  QList<ConnectionKind> kinds;
  for (const auto& adapter : adapters) {
    const auto kind = classifyAdapter(adapter);
    if (kind && !kinds.contains(*kind)) kinds << *kind;
  }
  if (kinds.isEmpty()) kinds << ConnectionKind::None;
  return kinds;
}

std::vector<AdapterRecord> readAdapterRecords() {
  std::vector<AdapterRecord> records;
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return records;
  const auto* first = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
  QHash<QString, QString> dialUp;
  for (const auto* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_PPP && adapter->OperStatus == IfOperStatusUp) {
      dialUp = readDialUpDeviceTypes();
      break;
    }
  }
  for (const auto* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    records.push_back(adapterRecord(*adapter, dialUp));
  }
  return records;
}

class AdapterConnectivity::Subscription : public ConnectivitySubscription {
 public:
  Subscription(AdapterConnectivity* owner, int id) : m_owner(owner), m_id(id) {}
  ~Subscription() override {
    m_owner->m_listeners.erase(m_id);
    if (!m_owner->m_listeners.empty()) return;
    m_owner->m_poll.reset();
    m_owner->m_last.reset();
    ++m_owner->m_generation;
  }

 private:
  AdapterConnectivity* m_owner;  // outlives its subscriptions
  int m_id;
};

AdapterConnectivity::AdapterConnectivity(Read read, Clock* clock)
    : m_read(std::move(read)), m_clock(clock) {}

AdapterConnectivity::~AdapterConnectivity() {
  *m_alive = false;
}

QCoro::Task<QList<ConnectionKind>> AdapterConnectivity::readOffThread() {
  Promise<QList<ConnectionKind>> done;
  struct Outcome {
    QList<ConnectionKind> kinds;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  QThread* thread = QThread::create([read = m_read, outcome] {
    try {
      outcome->kinds = connectionKinds(read());
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  // One queued call on the UI thread does both (see dbus::connect): the
  // thread object goes, and the waiting coroutine resumes.
  QObject::connect(thread, &QThread::finished, thread, [thread, done, outcome]() mutable {
    thread->deleteLater();
    if (outcome->error) {
      done.reject(outcome->error);
    } else {
      done.resolve(outcome->kinds);
    }
  });
  thread->start();
  QList<ConnectionKind> kinds = co_await done.future();
  co_return kinds;
}

QCoro::Task<QList<ConnectionKind>> AdapterConnectivity::checkConnectivity() {
  auto alive = m_alive;
  QList<ConnectionKind> kinds = co_await readOffThread();
  // While nobody listens, this answer is what the first poll compares with.
  if (*alive && m_listeners.empty()) m_last = kinds;
  co_return kinds;
}

std::unique_ptr<ConnectivitySubscription> AdapterConnectivity::onConnectivityChanged(
    std::function<void(QList<ConnectionKind>)> listener) {
  const int id = m_nextListener++;
  m_listeners.emplace(id, std::move(listener));
  if (!m_poll) {
    Clock& clock = m_clock != nullptr ? *m_clock : Clock::instance();
    m_poll = clock.start(
        kPollPeriod, [this] { spawn(poll(m_generation)); }, true);
    // Without an earlier answer to compare with, the first read sets one.
    if (!m_last) spawn(poll(m_generation));
  }
  return std::make_unique<Subscription>(this, id);
}

QCoro::Task<> AdapterConnectivity::poll(quint64 generation) {
  if (m_reading) co_return;  // a slow read still runs: the next period tries again
  m_reading = true;
  auto alive = m_alive;
  std::optional<QList<ConnectionKind>> kinds;
  try {
    kinds = co_await readOffThread();
  } catch (...) {
    // A failed poll changes nothing; the next one tries again.
  }
  if (!*alive) co_return;
  m_reading = false;
  if (kinds && generation == m_generation) publish(*kinds);
}

void AdapterConnectivity::publish(const QList<ConnectionKind>& kinds) {
  if (!m_last) {
    m_last = kinds;
    return;
  }
  if (kinds == *m_last) return;
  m_last = kinds;
  auto listeners = m_listeners;  // a listener may unsubscribe
  for (auto& [id, listener] : listeners) listener(kinds);
}

Connectivity* systemConnectivity() {
  static AdapterConnectivity* connectivity = new AdapterConnectivity();
  return connectivity;
}

}  // namespace orvel::platform
