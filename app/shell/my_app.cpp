/*
 * Builds the right-to-left root on the shell, shows the first page, and answers every rebuilt
 * signal with a system bar style set later through the injected clock.
 */
#include "shell/my_app.h"

#include <QGuiApplication>
#include <QLocale>

#include "launch/splash_page.h"
#include "platform/system_chrome.h"

namespace orvel {

MyApp::MyApp(platform::SystemBrightness* brightness, Clock& clock, PageFactory firstPage,
             QWidget* parent)
    : AppShell(brightness, /*withAppBarColours=*/true, parent), m_clock(clock) {
  setObjectName(QStringLiteral("MyApp"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Every page and every dialog opened from them lays out right to left.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  setLayoutDirection(Qt::RightToLeft);
  // Connecting here in the constructor body still catches the shell's first rebuilt, because that
  // one is queued.
  connect(this, &AppShell::rebuilt, this, &MyApp::updateSystemUI);
  if (firstPage) {
    replacePage(firstPage());
  } else {
    LaunchServices services = LaunchServices::createDefault();
    // The default services take this app's clock, so the splash page is timed by the injected
    // clock.
    services.clock = &m_clock;
    replacePage(new SplashPage(std::move(services)));
  }
}

void MyApp::updateSystemUI(bool isDark) {
  platform::SystemChrome::setEdgeToEdgeMode();
  // Drop the updates that already ran; the pending ones stay.
  std::erase_if(m_systemBarUpdates, [](const auto& timer) { return !timer->isActive(); });
  // Handles stay in the vector until their update has run; finished ones are pruned on the next
  // call, so the vector holds only pending updates plus the new one.
  m_systemBarUpdates.push_back(m_clock.start(std::chrono::milliseconds(kSystemBarDelayMs), [isDark] {
    platform::SystemUiOverlayStyle style;
    const QColor bars = isDark ? QColor(0x14, 0x12, 0x18) : QColor(Qt::white);
    style.statusBarColor = bars;
    style.systemNavigationBarColor = bars;
    style.lightIcons = isDark;
    style.systemNavigationBarContrastEnforced = false;
    platform::SystemChrome::setSystemUIOverlayStyle(style);
  }));
}

}  // namespace orvel
