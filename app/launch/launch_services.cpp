/*
 * Builds the product's launch services. The device loaders forward to the shared DeviceInfo, the
 * version comes from the build's version and build-number macros, and the home page factory is
 * made from the product settings; the clock stays null.
 */
#include "launch/launch_services.h"

#include <QHostInfo>
#include <QSysInfo>

#include <stdexcept>

#include "common/product_settings.h"
#include "common/startup_diagnostics.h"
#include "home/home_page_factory.h"
#include "launch/device_info.h"

namespace orvel {

LaunchServices LaunchServices::createDefault() {
  LaunchServices services;
  // The lambdas reach DeviceInfo::instance() only when they are called, not when the services are
  // created.
  services.getDeviceId = [] { return DeviceInfo::instance().getDeviceId(); };
  services.getDeviceTitle = [] { return DeviceInfo::instance().getDeviceTitle(); };
  services.versionLoader =
      packageVersionLoader(QStringLiteral(ORVEL_VERSION), QStringLiteral(ORVEL_BUILD_NUMBER));
  services.localHostName = [] { return QHostInfo::localHostName(); };
  // The product and its version as a person reads them, e.g. "Debian
  // GNU/Linux 12 (bookworm)" or "Windows 10 Version 22H2".
  services.osVersion = QSysInfo::prettyProductName();
  services.homePage = makeHomePageFactory(ProductSettings::load());
  return services;
}

TextLoader LaunchServices::packageVersionLoader(QString version, QString buildNumber) {
  return [version, buildNumber]() -> QCoro::Task<QString> {
    // Thrown inside the coroutine, so it reaches whoever awaits the task; the splash page then
    // logs it and uses "0.0.0".
    if (version.isEmpty()) throw std::runtime_error("The package metadata has no version.");
    StartupDiagnostics::log(QStringLiteral("Installed package version is ") + version + QLatin1Char('+') +
                            buildNumber + QLatin1Char('.'));
    co_return version;
  };
}

}  // namespace orvel
