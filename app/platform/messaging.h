#pragma once

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace orvel::platform {

// The push messaging service's topic subscriptions. The desktop builds
// configure no messaging service: there every request fails (throws), and
// callers ignore the failure.
//
// Thread: UI thread.
class Messaging {
 public:
  virtual ~Messaging() = default;
  // Both throw when the service is absent or refuses the request.
  virtual QCoro::Task<> subscribeToTopic(QString topic) = 0;
  virtual QCoro::Task<> unsubscribeFromTopic(QString topic) = 0;

  // The platform's service: on the desktop one without a backend.
  static std::unique_ptr<Messaging> createDefault();
};

}  // namespace orvel::platform
