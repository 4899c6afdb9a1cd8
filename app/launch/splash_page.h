#pragma once

#include <QString>
#include <QWidget>

#include <chrono>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "launch/launch_services.h"
#include "launch/splash_startup_data.h"

namespace orvel {

// The first page of MyApp: a centred progress indicator while the device
// identifier, the device name and the application version are gathered
// (each within 5 seconds, with a fallback), then the home page in its place.
// Assistive technology sees the indicator as a busy progress bar named
// kProgressName, in Persian.
//
// Thread: UI thread. The start-up routine begins on the first turn of the
// event loop after construction and replaces the page through its AppShell
// only while the page is still that shell's current page.
class SplashPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLoadLimit{5000};
  static const QString kProgressName;

  explicit SplashPage(LaunchServices services, QWidget* parent = nullptr);

  // The three loads at once, each with its own 5-second limit and fallback
  // (the version's fallback is "0.0.0").
  static QCoro::Task<SplashStartupData> loadSplashStartupData(const LaunchServices& services,
                                                              QString fallbackDeviceId,
                                                              QString fallbackDeviceName,
                                                              TextLoader versionLoader);

 private:
  // The loader's text when it is not blank, otherwise the fallback. A load
  // that fails or runs past the limit is logged and left running.
  static QCoro::Task<QString> loadStartupValue(QString fallback, TextLoader loader, QString label,
                                               Clock& clock);
  QCoro::Task<> openHomePage();
  bool isOnScreen() const;

  LaunchServices m_services;
};

}  // namespace orvel
