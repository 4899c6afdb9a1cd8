// Connectivity on Windows: the network adapters that are up (loopback left
// out), from GetAdaptersAddresses. PPP, tunnel and the virtual adapters VPN
// clients install (WireGuard, many others) count as VPNs. Looked at again
// every few seconds while someone listens.
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <map>
#include <vector>

#include "common/clock.h"
#include "platform/connectivity.h"

namespace orvel::platform {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{5000};
// Interface types MinGW's headers may lack.
constexpr ULONG kPropVirtual = 53;  // IF_TYPE_PROP_VIRTUAL
constexpr ULONG kWwanPp = 243;      // IF_TYPE_WWANPP (GSM)
constexpr ULONG kWwanPp2 = 244;     // IF_TYPE_WWANPP2 (CDMA)

ConnectionKind kindOfAdapter(ULONG type) {
  switch (type) {
    case IF_TYPE_ETHERNET_CSMACD:
      return ConnectionKind::Ethernet;
    case IF_TYPE_IEEE80211:
      return ConnectionKind::Wifi;
    case kWwanPp:
    case kWwanPp2:
      return ConnectionKind::Mobile;
    case IF_TYPE_PPP:
    case IF_TYPE_TUNNEL:
    case kPropVirtual:
      return ConnectionKind::Vpn;
    default:
      return ConnectionKind::Other;
  }
}

QList<ConnectionKind> readAdapters() {
  QList<ConnectionKind> kinds;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == NO_ERROR) {
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
      if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
      const ConnectionKind kind = kindOfAdapter(adapter->IfType);
      if (!kinds.contains(kind)) kinds << kind;
    }
  }
  if (kinds.isEmpty()) kinds << ConnectionKind::None;
  return kinds;
}

class AdapterConnectivity : public Connectivity {
 public:
  QCoro::Task<QList<ConnectionKind>> checkConnectivity() override {
    QList<ConnectionKind> kinds = readAdapters();
    co_return kinds;
  }

  std::unique_ptr<ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<ConnectionKind>)> listener) override {
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    if (!m_poll) {
      m_last = readAdapters();
      m_poll = Clock::instance().start(kPollPeriod, [this] { publish(readAdapters()); }, true);
    }
    return std::make_unique<Subscription>(this, id);
  }

 private:
  class Subscription : public ConnectivitySubscription {
   public:
    Subscription(AdapterConnectivity* owner, int id) : m_owner(owner), m_id(id) {}
    ~Subscription() override {
      m_owner->m_listeners.erase(m_id);
      if (m_owner->m_listeners.empty()) m_owner->m_poll.reset();
    }

   private:
    AdapterConnectivity* m_owner;  // process-wide, outlives subscriptions
    int m_id;
  };

  void publish(const QList<ConnectionKind>& kinds) {
    if (kinds == m_last) return;
    m_last = kinds;
    auto listeners = m_listeners;  // a listener may unsubscribe
    for (auto& [id, listener] : listeners) listener(kinds);
  }

  std::map<int, std::function<void(QList<ConnectionKind>)>> m_listeners;
  int m_nextListener = 0;
  std::unique_ptr<TimerHandle> m_poll;
  QList<ConnectionKind> m_last;
};

}  // namespace

Connectivity* systemConnectivity() {
  static AdapterConnectivity connectivity;
  return &connectivity;
}

}  // namespace orvel::platform
