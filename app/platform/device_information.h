#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvel::platform {

// The platform's device-information service: the machine identifier and the
// computer's name. Thread: UI thread.
class DeviceInformation {
 public:
  virtual ~DeviceInformation() = default;

  // The machine's identifier as the platform keeps it; absent when it has
  // none. Throws when it cannot be read.
  virtual QCoro::Task<std::optional<QString>> machineIdentifier() = 0;
  // The computer's fully qualified DNS name (empty when the platform reports
  // none). Throws when the query fails.
  virtual QCoro::Task<QString> computerName() = 0;

  // The platform's service, chosen by the build.
  static std::unique_ptr<DeviceInformation> createDefault();
};

}  // namespace orvel::platform
