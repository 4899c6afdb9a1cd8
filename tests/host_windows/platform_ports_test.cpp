// The core's Windows platform ports in-process against Wine's registry and
// network stack (and, in downloads_test.cpp, its file system).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

// Before windows.h: it brings winsock2.h, which must come first.
#include "platform/windows/adapter_connectivity.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "fake_clock.h"
#include "platform/connectivity.h"
#include "platform/system_brightness.h"

namespace {

using orvel::platform::AdapterConnectivity;
using orvel::platform::AdapterRecord;
using orvel::platform::ConnectionKind;

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void SetAppsUseLightTheme(DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

TEST(RegistryBrightness, ReadsTheSettingAndFollowsItsChanges) {
  SetAppsUseLightTheme(0);
  std::unique_ptr<orvel::platform::SystemBrightness> brightness(orvel::platform::SystemBrightness::createDefault());
  EXPECT_TRUE(brightness->isDark());

  std::vector<bool> changes;
  QObject::connect(brightness.get(), &orvel::platform::SystemBrightness::changed,
                   [&](bool dark) { changes.push_back(dark); });
  SetAppsUseLightTheme(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, 20000)) << "followed live";
  EXPECT_FALSE(brightness->isDark());
  SetAppsUseLightTheme(1);  // the same value again: no change
  SetAppsUseLightTheme(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, 20000));
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(brightness->isDark());
}

TEST(RegistryBrightness, WithoutTheValueTheSettingIsLight) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
  std::unique_ptr<orvel::platform::SystemBrightness> brightness(orvel::platform::SystemBrightness::createDefault());
  EXPECT_FALSE(brightness->isDark());
}

TEST(AdapterConnectivity, ReportsTheAdaptersThatAreUp) {
  auto* connectivity = orvel::platform::systemConnectivity();
  ASSERT_NE(connectivity, nullptr) << "Windows has a connectivity service";
  const QList<orvel::platform::ConnectionKind> kinds = QCoro::waitFor(connectivity->checkConnectivity());
  ASSERT_FALSE(kinds.isEmpty());
  // [None] alone, or kinds without None: never both.
  EXPECT_TRUE(kinds == QList<orvel::platform::ConnectionKind>{orvel::platform::ConnectionKind::None} ||
              !kinds.contains(orvel::platform::ConnectionKind::None));
}

constexpr ULONG kPropVirtual = 53;  // IF_TYPE_PROP_VIRTUAL
constexpr ULONG kWwanPp = 243;      // IF_TYPE_WWANPP

AdapterRecord Adapter(ULONG ifType, const char* description, bool up = true,
                      ULONG tunnelType = TUNNEL_TYPE_NONE, const char* dialUpDeviceType = "") {
  return AdapterRecord{ifType, tunnelType, up, QString::fromUtf8(description),
                       QString::fromUtf8(dialUpDeviceType)};
}

TEST(AdapterClassification, TellsVpnsFromTransitionTunnelsAndBroadband) {
  struct Case {
    const char* name;
    AdapterRecord adapter;
    std::optional<ConnectionKind> kind;
  };
  const Case cases[] = {
      {"ethernet", Adapter(IF_TYPE_ETHERNET_CSMACD, "Intel(R) Ethernet Connection I219-V"),
       ConnectionKind::Ethernet},
      {"wi-fi", Adapter(IF_TYPE_IEEE80211, "Intel(R) Wi-Fi 6 AX201 160MHz"), ConnectionKind::Wifi},
      {"mobile broadband", Adapter(kWwanPp, "Generic Mobile Broadband Adapter"),
       ConnectionKind::Mobile},
      {"down", Adapter(IF_TYPE_ETHERNET_CSMACD, "Intel(R) Ethernet Connection I219-V", false),
       std::nullopt},
      {"loopback", Adapter(IF_TYPE_SOFTWARE_LOOPBACK, "Software Loopback Interface 1"),
       std::nullopt},
      {"hyper-v switch", Adapter(IF_TYPE_ETHERNET_CSMACD, "Hyper-V Virtual Ethernet Adapter"),
       ConnectionKind::Ethernet},
      {"virtualbox host-only",
       Adapter(IF_TYPE_ETHERNET_CSMACD, "VirtualBox Host-Only Ethernet Adapter"),
       ConnectionKind::Ethernet},
      // Transition tunnels carry IPv6 over the real connection.
      {"teredo",
       Adapter(IF_TYPE_TUNNEL, "Teredo Tunneling Pseudo-Interface", true, TUNNEL_TYPE_TEREDO),
       std::nullopt},
      {"6to4", Adapter(IF_TYPE_TUNNEL, "Microsoft 6to4 Adapter", true, TUNNEL_TYPE_6TO4),
       std::nullopt},
      {"isatap", Adapter(IF_TYPE_TUNNEL, "Microsoft ISATAP Adapter #2", true, TUNNEL_TYPE_ISATAP),
       std::nullopt},
      {"ip-https",
       Adapter(IF_TYPE_TUNNEL, "Microsoft IP-HTTPS Platform Adapter", true, TUNNEL_TYPE_IPHTTPS),
       std::nullopt},
      {"a tunnel of its own kind",
       Adapter(IF_TYPE_TUNNEL, "Tunnel adapter", true, TUNNEL_TYPE_OTHER), ConnectionKind::Vpn},
      // Dial-up connections by their device type.
      {"pppoe broadband",
       Adapter(IF_TYPE_PPP, "Broadband Connection", true, TUNNEL_TYPE_NONE, "PPPoE"),
       ConnectionKind::Ethernet},
      {"windows' own vpn", Adapter(IF_TYPE_PPP, "Office", true, TUNNEL_TYPE_NONE, "vpn"),
       ConnectionKind::Vpn},
      {"pppoe named like a vpn",
       Adapter(IF_TYPE_PPP, "My VPN provider's DSL", true, TUNNEL_TYPE_NONE, "PPPoE"),
       ConnectionKind::Ethernet},
      {"modem", Adapter(IF_TYPE_PPP, "Dial-up Connection", true, TUNNEL_TYPE_NONE, "modem"),
       ConnectionKind::Other},
      {"unknown dial-up named as windows names a vpn", Adapter(IF_TYPE_PPP, "VPN Connection"),
       ConnectionKind::Vpn},
      {"unknown dial-up", Adapter(IF_TYPE_PPP, "Broadband Connection"), ConnectionKind::Other},
      // VPN drivers, whatever type they report.
      {"tap-windows", Adapter(IF_TYPE_ETHERNET_CSMACD, "TAP-Windows Adapter V9"),
       ConnectionKind::Vpn},
      {"tap-windows disconnected",
       Adapter(IF_TYPE_ETHERNET_CSMACD, "TAP-Windows Adapter V9", false), std::nullopt},
      {"renamed tap", Adapter(IF_TYPE_ETHERNET_CSMACD, "TAP-NordVPN Windows Adapter V9 #2"),
       ConnectionKind::Vpn},
      {"wintun", Adapter(kPropVirtual, "Wintun Userspace Tunnel"), ConnectionKind::Vpn},
      {"wintun as ethernet", Adapter(IF_TYPE_ETHERNET_CSMACD, "Wintun Userspace Tunnel"),
       ConnectionKind::Vpn},
      {"wireguard", Adapter(IF_TYPE_ETHERNET_CSMACD, "WireGuard Tunnel #3"), ConnectionKind::Vpn},
      {"wireguard-based, its own name", Adapter(kPropVirtual, "NordLynx Tunnel"),
       ConnectionKind::Vpn},
      {"openvpn data channel", Adapter(IF_TYPE_ETHERNET_CSMACD, "OpenVPN Data Channel Offload"),
       ConnectionKind::Vpn},
      {"anyconnect",
       Adapter(IF_TYPE_ETHERNET_CSMACD,
               "Cisco AnyConnect Secure Mobility Client Virtual Miniport Adapter for Windows x64"),
       ConnectionKind::Vpn},
      {"fortinet", Adapter(IF_TYPE_ETHERNET_CSMACD, "Fortinet SSL VPN Virtual Ethernet Adapter"),
       ConnectionKind::Vpn},
      {"globalprotect", Adapter(IF_TYPE_ETHERNET_CSMACD, "PANGP Virtual Ethernet Adapter Secure"),
       ConnectionKind::Vpn},
      {"check point",
       Adapter(IF_TYPE_ETHERNET_CSMACD,
               "Check Point Virtual Network Adapter For Endpoint VPN Client"),
       ConnectionKind::Vpn},
  };
  for (const Case& c : cases) {
    const auto kind = orvel::platform::classifyAdapter(c.adapter);
    EXPECT_EQ(kind.has_value(), c.kind.has_value()) << c.name;
    if (kind && c.kind) {
      EXPECT_EQ(static_cast<int>(*kind), static_cast<int>(*c.kind)) << c.name;
    }
  }
}

TEST(AdapterClassification, ListsEachKindOnceAndNoneWithoutAConnection) {
  using Kinds = QList<ConnectionKind>;
  const AdapterRecord teredo =
      Adapter(IF_TYPE_TUNNEL, "Teredo Tunneling Pseudo-Interface", true, TUNNEL_TYPE_TEREDO);
  const AdapterRecord loopback =
      Adapter(IF_TYPE_SOFTWARE_LOOPBACK, "Software Loopback Interface 1");
  const AdapterRecord ethernet =
      Adapter(IF_TYPE_ETHERNET_CSMACD, "Realtek PCIe GbE Family Controller");
  const AdapterRecord tap = Adapter(IF_TYPE_ETHERNET_CSMACD, "TAP-Windows Adapter V9");
  EXPECT_EQ(orvel::platform::connectionKinds({teredo, ethernet, tap, ethernet, loopback}),
            (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
  EXPECT_EQ(orvel::platform::connectionKinds({teredo, loopback}), Kinds{ConnectionKind::None});
  EXPECT_EQ(orvel::platform::connectionKinds({}), Kinds{ConnectionKind::None});
}

// The record of GetAdaptersAddresses' entries: a dial-up connection's
// adapter carries the connection's name, which finds its device type.
TEST(AdapterClassification, RecordsTakeTheDialUpDeviceTypeByTheConnectionName) {
  wchar_t office[] = L"Office";
  wchar_t ethernetName[] = L"Ethernet";
  wchar_t realtek[] = L"Realtek PCIe GbE Family Controller";
  const QHash<QString, QString> dialUp{{"Office", "vpn"}, {"Ethernet", "PPPoE"}};

  IP_ADAPTER_ADDRESSES ppp = {};
  ppp.IfType = IF_TYPE_PPP;
  ppp.OperStatus = IfOperStatusUp;
  ppp.FriendlyName = office;
  ppp.Description = office;
  const AdapterRecord pppRecord = orvel::platform::adapterRecord(ppp, dialUp);
  EXPECT_EQ(pppRecord.dialUpDeviceType, "vpn");
  EXPECT_TRUE(pppRecord.up);
  EXPECT_EQ(pppRecord.description, "Office");

  IP_ADAPTER_ADDRESSES ethernet = {};
  ethernet.IfType = IF_TYPE_ETHERNET_CSMACD;
  ethernet.OperStatus = IfOperStatusDown;
  ethernet.FriendlyName = ethernetName;
  ethernet.Description = realtek;
  const AdapterRecord ethernetRecord = orvel::platform::adapterRecord(ethernet, dialUp);
  EXPECT_EQ(ethernetRecord.dialUpDeviceType, "") << "only a PPP adapter is a dial-up connection";
  EXPECT_FALSE(ethernetRecord.up);

  IP_ADAPTER_ADDRESSES teredo = {};
  teredo.IfType = IF_TYPE_TUNNEL;
  teredo.TunnelType = TUNNEL_TYPE_TEREDO;
  teredo.OperStatus = IfOperStatusUp;
  EXPECT_EQ(orvel::platform::adapterRecord(teredo, dialUp).tunnelType, TUNNEL_TYPE_TEREDO);
  EXPECT_EQ(orvel::platform::adapterRecord(teredo, dialUp).description, "") << "no description";
}

// Adapters the test sets, read on whichever thread the service reads them.
class ScriptedAdapters {
 public:
  void set(std::vector<AdapterRecord> adapters) {
    std::lock_guard lock(m_mutex);
    m_adapters = std::move(adapters);
  }
  std::vector<AdapterRecord> read() {
    std::lock_guard lock(m_mutex);
    ++m_reads;
    m_threads.push_back(QThread::currentThread());
    return m_adapters;
  }
  int reads() {
    std::lock_guard lock(m_mutex);
    return m_reads;
  }
  bool readOnlyOffThe(QThread* thread) {
    std::lock_guard lock(m_mutex);
    return !m_threads.empty() &&
           std::find(m_threads.begin(), m_threads.end(), thread) == m_threads.end();
  }

 private:
  std::mutex m_mutex;
  std::vector<AdapterRecord> m_adapters;
  int m_reads = 0;
  std::vector<QThread*> m_threads;
};

TEST(AdapterConnectivity, ReadsOffTheUiThreadAndPollsForChangesWhileSomeoneListens) {
  using Kinds = QList<ConnectionKind>;
  const AdapterRecord ethernet =
      Adapter(IF_TYPE_ETHERNET_CSMACD, "Realtek PCIe GbE Family Controller");
  const AdapterRecord tap = Adapter(IF_TYPE_ETHERNET_CSMACD, "TAP-Windows Adapter V9");
  ScriptedAdapters adapters;
  adapters.set({ethernet});
  orvel::testing::FakeClock clock;
  AdapterConnectivity connectivity([&adapters] { return adapters.read(); }, &clock);

  EXPECT_EQ(QCoro::waitFor(connectivity.checkConnectivity()), Kinds{ConnectionKind::Ethernet});
  std::vector<Kinds> changes;
  auto subscription =
      connectivity.onConnectivityChanged([&](Kinds kinds) { changes.push_back(kinds); });
  // Advances a poll period at a time until the adapters were read again: a
  // poll that comes while the last read still runs waits for the next one.
  const auto pollUntilRead = [&] {
    const int before = adapters.reads();
    return QTest::qWaitFor(
        [&] {
          if (adapters.reads() == before) clock.advance(AdapterConnectivity::kPollPeriod);
          return adapters.reads() > before;
        },
        20000);
  };

  adapters.set({ethernet, tap});  // OpenVPN connects
  ASSERT_TRUE(pollUntilRead());
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, 20000));
  EXPECT_EQ(changes[0], (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
  ASSERT_TRUE(pollUntilRead());  // nothing changed: nothing to tell
  adapters.set({ethernet});      // and disconnects
  ASSERT_TRUE(pollUntilRead());
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, 20000));
  EXPECT_EQ(changes, (std::vector<Kinds>{{ConnectionKind::Ethernet, ConnectionKind::Vpn},
                                         {ConnectionKind::Ethernet}}));
  EXPECT_TRUE(adapters.readOnlyOffThe(QThread::currentThread()));

  subscription.reset();
  EXPECT_EQ(clock.pendingTimers(), 0u) << "no polling without a listener";
}

}  // namespace

bool runDownloadsTestChild(int argc, char** argv);  // downloads_test.cpp

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (runDownloadsTestChild(argc, argv)) return 0;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
