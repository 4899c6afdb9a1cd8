#pragma once

#include <QList>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

// The system's network connections as the core sees them: which kinds of
// connection are up, and a stream of changes. Thread: UI thread, callbacks
// included.
namespace orvel::platform {

enum class ConnectionKind { None, Ethernet, Wifi, Mobile, Bluetooth, Vpn, Other };

// A listener registration; destroying it stops the callbacks.
class ConnectivitySubscription {
 public:
  virtual ~ConnectivitySubscription() = default;
};

class Connectivity {
 public:
  virtual ~Connectivity() = default;
  // The kinds of connection that are up now ([None] when there is none).
  virtual QCoro::Task<QList<ConnectionKind>> checkConnectivity() = 0;
  // Calls `listener` with the new list whenever it changes.
  virtual std::unique_ptr<ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<ConnectionKind>)> listener) = 0;
};

// The platform's connectivity service (process-wide), or nullptr where the
// platform has none.
Connectivity* systemConnectivity();

}  // namespace orvel::platform
