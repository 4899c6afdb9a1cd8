#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

// What the splash page hands to the home page, in this order.
struct HomePageInputs {
  QString deviceId;
  QString deviceName;
  QString appVersion;
  QString deviceType;  // always "desktop"
  QString platform;    // always "windows"
  QString osVersion;   // the operating system's version text
};

// Builds the home page from its inputs; the caller takes ownership.
using HomePageFactory = std::function<QWidget*(const HomePageInputs&)>;

}  // namespace orvel
