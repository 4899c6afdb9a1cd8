/*
 * Shows a progress indicator and, on the next event-loop turn, runs openHomePage. That routine
 * works out fallbacks from the host name, gathers the device identifier, device name and version
 * through loadSplashStartupData, and swaps in the home page through the parent AppShell. Each
 * value goes through loadStartupValue, which applies kLoadLimit on the services' clock and
 * substitutes the fallback on failure, timeout or blank text. The page may be replaced or deleted
 * while the loads run, so the services are copied and the page's presence is checked before it is
 * used again.
 */
#include "launch/splash_page.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "common/async.h"
#include "common/startup_diagnostics.h"
#include "launch/device_info.h"
#include "shell/accessibility.h"
#include "shell/app_shell.h"
#include "shell/circular_progress_indicator.h"

namespace orvel {

// "Loading": what assistive technology says of the indicator.
const QString SplashPage::kProgressName = QString::fromUtf8("در حال بارگذاری");

SplashPage::SplashPage(LaunchServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
  setObjectName(QStringLiteral("SplashPage"));
  setLocale(accessibility::persian());
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* indicator = new CircularProgressIndicator(this);
  indicator->setObjectName(QStringLiteral("progress"));
  indicator->setAccessibleName(kProgressName);
  layout->addWidget(indicator, 0, Qt::AlignCenter);
  layout->addStretch();

  StartupDiagnostics::log(QStringLiteral("Splash page rendered; loading startup metadata."));
  // Not awaited; started once the page has been placed in its shell.
  QTimer::singleShot(0, this, [this] { spawn(openHomePage()); });
}

QCoro::Task<SplashStartupData> SplashPage::loadSplashStartupData(const LaunchServices& services,
                                                                 QString fallbackDeviceId,
                                                                 QString fallbackDeviceName,
                                                                 TextLoader versionLoader) {
  Clock& clock = services.clock ? *services.clock : Clock::instance();
  // Tasks start when made: the three loads and their limits run side by side.
  auto deviceId = loadStartupValue(std::move(fallbackDeviceId), services.getDeviceId,
                                   QStringLiteral("device ID"), clock);
  auto deviceName = loadStartupValue(std::move(fallbackDeviceName), services.getDeviceTitle,
                                     QStringLiteral("device name"), clock);
  auto appVersion =
      loadStartupValue(QStringLiteral("0.0.0"), std::move(versionLoader), QStringLiteral("app version"), clock);
  SplashStartupData data;
  // Awaiting in sequence does not serialise the loads; the total wait is about that of the slowest
  // one.
  data.deviceId = co_await std::move(deviceId);
  data.deviceName = co_await std::move(deviceName);
  data.appVersion = co_await std::move(appVersion);
  co_return data;
}

QCoro::Task<QString> SplashPage::loadStartupValue(QString fallback, TextLoader loader, QString label,
                                                  Clock& clock) {
  std::exception_ptr error;
  try {
    // A missing loader takes the same logged fallback path as a failing one.
    if (!loader) throw std::runtime_error("No loader.");
    const QString value = co_await withTimeout(loader(), kLoadLimit, clock);
    // Whitespace-only text gives the fallback; any other text is returned untrimmed.
    co_return value.trimmed().isEmpty() ? fallback : value;
  } catch (...) {
    error = std::current_exception();
  }
  StartupDiagnostics::log(QStringLiteral("Splash ") + label + QStringLiteral(" unavailable; using fallback."),
                          error);
  co_return fallback;
}

QCoro::Task<> SplashPage::openHomePage() {
  QPointer<SplashPage> self(this);
  const QString host = m_services.localHostName ? m_services.localHostName() : QString();
  // Example: an empty or all-space host name gives "Unknown device", so buildStableDeviceId below
  // always gets non-blank text and does not throw.
  const QString fallbackName = host.trimmed().isEmpty() ? QStringLiteral("Unknown device") : host;
  const QString fallbackId = DeviceInfo::buildStableDeviceId(fallbackName);

  StartupDiagnostics::log(QStringLiteral("Loading device and package metadata."));
  // A copy: the page may be gone when the loads finish.
  const LaunchServices services = m_services;
  const SplashStartupData data =
      co_await loadSplashStartupData(services, fallbackId, fallbackName, services.versionLoader);
  // The QPointer catches a deleted page; isOnScreen catches one that another page has replaced or
  // that sits outside an AppShell.
  if (!self || !self->isOnScreen()) co_return;

  StartupDiagnostics::log(QStringLiteral("Startup metadata ready for app version ") + data.appVersion +
                          QStringLiteral("; opening home page."));
  // The cast cannot be null here, because isOnScreen just confirmed an AppShell parent.
  auto* shell = qobject_cast<AppShell*>(self->parentWidget());
  HomePageInputs inputs{data.deviceId,        data.deviceName,  data.appVersion,
                        QStringLiteral("desktop"), QStringLiteral("windows"), services.osVersion};
  // Deletes this page (later); nothing of it is used after this line.
  shell->replacePage(services.homePage(inputs));
}

bool SplashPage::isOnScreen() const {
  const auto* shell = qobject_cast<const AppShell*>(parentWidget());
  return shell && shell->currentPage() == this;
}

}  // namespace orvel
