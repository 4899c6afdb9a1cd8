#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "common/home_page_inputs.h"

namespace orvel {

// An operation that produces one text of the launch data.
using TextLoader = std::function<QCoro::Task<QString>()>;

// What the splash page needs from the rest of the core: its three loaders,
// the host name for the fallbacks, the operating system's version text, the
// clock of its time limits and the home page it opens.
struct LaunchServices {
  TextLoader getDeviceId;
  TextLoader getDeviceTitle;
  // Returns the application version alone (no build number).
  TextLoader versionLoader;
  std::function<QString()> localHostName;
  QString osVersion;
  Clock* clock = nullptr;  // null: Clock::instance()
  HomePageFactory homePage;

  // The product's services: DeviceInfo::instance(), the packaged version and
  // build number, QSysInfo's product name and version, and the home page.
  static LaunchServices createDefault();

  // Logs "Installed package version is <version>+<build>." and returns the
  // version; throws when the version is empty (no package metadata).
  static TextLoader packageVersionLoader(QString version, QString buildNumber);
};

}  // namespace orvel
