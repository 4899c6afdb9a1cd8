#pragma once

#include "platform/device_information.h"

namespace orvel::platform {

// Linux: the machine identifier from the machine-id file (systemd's
// /etc/machine-id); the computer's name as host name plus the resolver's
// local domain.
class LinuxDeviceInformation : public DeviceInformation {
 public:
  explicit LinuxDeviceInformation(QString machineIdPath = QStringLiteral("/etc/machine-id"));

  // Absent when the file does not exist; throws when it exists but cannot
  // be read.
  QCoro::Task<std::optional<QString>> machineIdentifier() override;
  QCoro::Task<QString> computerName() override;

 private:
  QString m_machineIdPath;
};

}  // namespace orvel::platform
