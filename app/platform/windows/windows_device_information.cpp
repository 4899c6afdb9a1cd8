// Windows: the machine identifier is the text value "MachineId" under
// HKLM\SOFTWARE\Microsoft\SQMClient; the computer's name is its fully
// qualified DNS name.
#include "platform/device_information.h"

#include <QSettings>

#include <stdexcept>
#include <vector>

#include <windows.h>

namespace orvel::platform {
namespace {

class WindowsDeviceInformation : public DeviceInformation {
 public:
  QCoro::Task<std::optional<QString>> machineIdentifier() override {
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"),
                  QSettings::Registry64Format);
    const QVariant value = key.value(QStringLiteral("MachineId"));
    if (!value.isValid()) co_return std::nullopt;
    co_return value.toString().trimmed();
  }

  QCoro::Task<QString> computerName() override {
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size);
    std::vector<wchar_t> buffer(size + 1);
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &size)) {
      throw std::runtime_error("The computer name query failed.");
    }
    co_return QString::fromWCharArray(buffer.data(), static_cast<int>(size));
  }
};

}  // namespace

std::unique_ptr<DeviceInformation> DeviceInformation::createDefault() {
  return std::make_unique<WindowsDeviceInformation>();
}

}  // namespace orvel::platform
