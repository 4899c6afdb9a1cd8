#include "platform/linux/linux_device_information.h"

#include <QFile>
#include <QHostInfo>

#include <stdexcept>

namespace orvel::platform {

LinuxDeviceInformation::LinuxDeviceInformation(QString machineIdPath)
    : m_machineIdPath(std::move(machineIdPath)) {}

QCoro::Task<std::optional<QString>> LinuxDeviceInformation::machineIdentifier() {
  QFile file(m_machineIdPath);
  if (!file.exists()) co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Could not read the machine identifier: " + file.errorString().toStdString());
  }
  co_return QString::fromUtf8(file.readAll()).trimmed();
}

QCoro::Task<QString> LinuxDeviceInformation::computerName() {
  const QString host = QHostInfo::localHostName();
  const QString domain = QHostInfo::localDomainName();
  if (host.isEmpty() || domain.isEmpty() || host.contains(QLatin1Char('.'))) co_return host;
  co_return host + QLatin1Char('.') + domain;
}

std::unique_ptr<DeviceInformation> DeviceInformation::createDefault() {
  return std::make_unique<LinuxDeviceInformation>();
}

}  // namespace orvel::platform
