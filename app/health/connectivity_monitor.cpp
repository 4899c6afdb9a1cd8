#include "health/connectivity_monitor.h"

namespace orvel {

QCoro::Task<> ConnectivityMonitor::initConnectivity(platform::Connectivity& connectivity) {
  auto guard = alive;
  const auto kinds = co_await connectivity.checkConnectivity();
  if (!*guard || !m_context.isActive()) co_return;
  updateConnectivityState(kinds);
  m_subscription = connectivity.onConnectivityChanged([this, guard](QList<platform::ConnectionKind> kinds) {
    if (*guard) updateConnectivityState(kinds);
  });
}

void ConnectivityMonitor::updateConnectivityState(const QList<platform::ConnectionKind>& kinds) {
  if (!m_context.isActive()) return;
  m_failure.vpnActive = kinds.contains(platform::ConnectionKind::Vpn);
  m_context.rebuild();
}

void ConnectivityMonitor::continueWithVpn() {
  m_failure.continuedWithVpn = true;
  m_context.rebuild();
}

}  // namespace orvel
