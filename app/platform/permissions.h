#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

namespace orvel::platform {

enum class PermissionStatus { Granted, Denied, PermanentlyDenied, Restricted, Limited };

// The application's own runtime permissions (those the operating system
// grants to the program, not to a page).
//
// Thread: UI thread.
class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual QCoro::Task<PermissionStatus> microphoneStatus() = 0;
  // Asks the user where the system can; the resulting status.
  virtual QCoro::Task<PermissionStatus> requestMicrophone() = 0;
  // Opens the system's settings page for the application.
  virtual QCoro::Task<> openAppSettings() = 0;

  // The platform's service.
  static std::unique_ptr<Permissions> createDefault();
};

}  // namespace orvel::platform
