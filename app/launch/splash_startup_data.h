#pragma once

#include <QString>

namespace orvel {

// The three values the splash page gathers, in this order.
struct SplashStartupData {
  QString deviceId;
  QString deviceName;
  QString appVersion;
};

}  // namespace orvel
