#include "platform/permissions.h"

namespace orvel::platform {
namespace {

// Desktop systems give a program's microphone access to the program
// without asking: the status is always granted and there is no settings
// page of the program's own.
class DesktopPermissions : public Permissions {
 public:
  QCoro::Task<PermissionStatus> microphoneStatus() override { co_return PermissionStatus::Granted; }
  QCoro::Task<PermissionStatus> requestMicrophone() override { co_return PermissionStatus::Granted; }
  QCoro::Task<> openAppSettings() override { co_return; }
};

}  // namespace

std::unique_ptr<Permissions> Permissions::createDefault() { return std::make_unique<DesktopPermissions>(); }

}  // namespace orvel::platform
