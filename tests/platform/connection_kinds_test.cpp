#include <gtest/gtest.h>

#include "platform/linux/network_manager_connectivity.h"

using orvel::platform::ConnectionKind;
using orvel::platform::NetworkManagerConnectivity;

namespace {

struct Case {
  const char* name;
  ConnectionKind kind;
};

// NetworkManager's connection types: OpenVPN and other TUN-based clients
// are listed as "tun" and get the VPN notice as well.
TEST(ConnectionKindsTest, NetworkManagerTypes) {
  const Case cases[] = {
      {"vpn", ConnectionKind::Vpn},          {"wireguard", ConnectionKind::Vpn},
      {"tun", ConnectionKind::Vpn},          {"802-11-wireless", ConnectionKind::Wifi},
      {"802-3-ethernet", ConnectionKind::Ethernet}, {"gsm", ConnectionKind::Mobile},
      {"cdma", ConnectionKind::Mobile},      {"bluetooth", ConnectionKind::Bluetooth},
      {"bridge", ConnectionKind::Other},     {"", ConnectionKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkManagerConnectivity::kindOfConnectionType(QString::fromLatin1(c.name)), c.kind) << c.name;
  }
}

// Without NetworkManager: tunnels are VPNs; a ppp link (DSL, a mobile
// modem) is not.
TEST(ConnectionKindsTest, InterfaceNames) {
  const Case cases[] = {
      {"tun0", ConnectionKind::Vpn},     {"tap1", ConnectionKind::Vpn},     {"wg0", ConnectionKind::Vpn},
      {"ppp0", ConnectionKind::Mobile},  {"wwan0", ConnectionKind::Mobile}, {"wlp2s0", ConnectionKind::Wifi},
      {"enp3s0", ConnectionKind::Ethernet}, {"eth0", ConnectionKind::Ethernet}, {"docker0", ConnectionKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkManagerConnectivity::kindOfInterface(QString::fromLatin1(c.name)), c.kind) << c.name;
  }
}

}  // namespace
