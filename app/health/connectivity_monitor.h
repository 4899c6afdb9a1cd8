#pragma once

#include <QList>

#include <memory>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "health/failure_state.h"
#include "platform/connectivity.h"

namespace orvel {

// Follows the system's connections for the VPN notice: the VPN-active flag
// is true exactly while the connectivity service lists a VPN; once the user
// continues with the VPN the notice never comes back for this page.
//
// Thread: UI thread. Borrows the context and the failure state (which holds
// the two flags) and the connectivity service; owns the subscription.
class ConnectivityMonitor {
 public:
  ConnectivityMonitor(HomeContext& context, FailureState& failure) : m_context(context), m_failure(failure) {}

  // Reads the current list (no time limit), applies it and follows changes.
  // A failure of the service reaches the caller.
  QCoro::Task<> initConnectivity(platform::Connectivity& connectivity);
  void updateConnectivityState(const QList<platform::ConnectionKind>& kinds);
  void continueWithVpn();
  // Stops following the service.
  void cancel() { m_subscription.reset(); }

  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  HomeContext& m_context;
  FailureState& m_failure;
  std::unique_ptr<platform::ConnectivitySubscription> m_subscription;
};

}  // namespace orvel
