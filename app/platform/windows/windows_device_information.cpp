// Windows: the machine identifier is the text value "MachineId" under
// HKLM\SOFTWARE\Microsoft\SQMClient; the computer's name is its fully
// qualified DNS name.
#include "platform/device_information.h"

#include <stdexcept>
#include <vector>

#include <windows.h>

namespace orvel::platform {
namespace {

class WindowsDeviceInformation : public DeviceInformation {
 public:
  QCoro::Task<std::optional<QString>> machineIdentifier() override {
    constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\SQMClient";
    constexpr wchar_t kValue[] = L"MachineId";
    // Returned through a named local of the task's type (GCC 12 and
    // converted coroutine results).
    std::optional<QString> identifier;
    HKEY key = nullptr;
    // The 64-bit view of the registry, whatever this process's bitness.
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    if (status == ERROR_SUCCESS) {
      DWORD type = 0;
      DWORD size = 0;
      status = RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size);
      std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
      if (status == ERROR_SUCCESS && type == REG_SZ) {
        size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_SUCCESS) identifier = QString::fromWCharArray(buffer.data()).trimmed();
      }
      RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      throw std::runtime_error("The machine identifier could not be read.");
    }
    co_return identifier;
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
