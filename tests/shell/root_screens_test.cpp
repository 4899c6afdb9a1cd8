#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "accessible_tree.h"
#include "fake_clock.h"
#include "platform/system_brightness.h"
#include "platform/system_chrome.h"
#include "shell/app_theme.h"
#include "shell/my_app.h"
#include "startup/startup_failure_app.h"

using namespace std::chrono_literals;
using orvel::platform::FixedBrightness;

namespace {

void processEventsFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ThemeTables, LightAndDarkColours) {
  const auto light = orvel::lightTheme();
  const auto dark = orvel::darkTheme();
  EXPECT_EQ(light.seed, QColor("#FFFBFE"));
  EXPECT_EQ(dark.seed, QColor("#430013"));
  for (const auto& theme : {light, dark}) {
    EXPECT_EQ(theme.primary, QColor("#C70038"));
    EXPECT_EQ(theme.progressIndicator, QColor("#C70038"));
    EXPECT_EQ(theme.raisedButtonBackground, QColor("#ECE6F0"));
    EXPECT_EQ(theme.raisedButtonRadius, 50);
  }
  EXPECT_EQ(light.surface, QColor(Qt::white));
  EXPECT_EQ(light.onSurface, QColor("#1D1B20"));
  EXPECT_EQ(dark.surface, QColor("#141218"));
  EXPECT_EQ(dark.background, QColor("#141218"));
  EXPECT_EQ(dark.onSurface, QColor("#DED8E1"));
  EXPECT_EQ(light.appBarForeground, QColor(0, 0, 0, 222));
  EXPECT_EQ(dark.appBarForeground, QColor(Qt::white));
  EXPECT_EQ(dark.palette().color(QPalette::Window), QColor("#141218"));
}

TEST(StartupFailureApp, ShowsTheTitleInstructionAndSelectableLogPath) {
  FixedBrightness brightness(false);
  const QString path = "/home/user/.local/state/Orvel/logs/startup.log";
  orvel::StartupFailureApp app(path, &brightness);
  app.resize(900, 600);
  app.show();

  auto* title = app.findChild<QLabel*>("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QString::fromUtf8("برنامه نتوانست راه\u200Cاندازی شود"));
  EXPECT_TRUE(title->text().contains(QChar(0x200C)));
  EXPECT_EQ(app.findChild<QLabel*>("instruction")->text(),
            QString::fromUtf8("برای بررسی مشکل، فایل گزارش زیر را ارسال کنید:"));
  auto* logPath = app.logPathLabel();
  EXPECT_EQ(logPath->text(), path);
  EXPECT_TRUE(logPath->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(logPath->contextMenuPolicy(), Qt::DefaultContextMenu);
  EXPECT_TRUE(app.findChildren<QAbstractButton*>().isEmpty());  // no way forward

  QDir().mkpath(ORVEL_SCREENSHOT_DIR);
  app.grab().save(QString(ORVEL_SCREENSHOT_DIR) + "/startup_failure_widget.png");
}

// Announced as an alert named by the title; the only thing to act on, the
// log path, has the keyboard focus, all of it selected for Ctrl+C; Tab and
// Shift+Tab keep it there.
TEST(StartupFailureApp, AssistiveTechnologyAndTheKeyboardReachTheLogPath) {
  FixedBrightness brightness(false);
  const QString path = "/home/user/.local/state/Orvel/logs/startup.log";
  orvel::StartupFailureApp app(path, &brightness);
  app.resize(900, 600);
  app.show();
  QApplication::setActiveWindow(&app);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&app));

  auto* logPath = app.logPathLabel();
  EXPECT_TRUE(logPath->hasFocus());
  EXPECT_EQ(logPath->selectedText(), path);
  for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(QApplication::focusWidget(), logPath);
  }
  QApplication::clipboard()->clear();
  QTest::keyClick(logPath, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(logPath, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), path);

  const QStringList tree = orvel::testing::namedNodes(&app);
  EXPECT_EQ(tree,
            (QStringList{"alert " + orvel::StartupFailureApp::kTitle,
                         "label " + orvel::StartupFailureApp::kTitle,
                         "label " + orvel::StartupFailureApp::kInstruction, "label " + path}));
  EXPECT_FALSE(
      orvel::testing::accessibleObjects(&app).contains(app.findChild<QWidget*>("errorIcon")));
  auto* alert = app.findChild<QWidget*>("failure");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(alert)->text(QAccessible::Description),
            orvel::StartupFailureApp::kInstruction);
  EXPECT_EQ(app.findChild<QLabel*>("title")->locale().language(), QLocale::Persian);
  EXPECT_EQ(QLocale().name(), "en_US");  // the application's own locale stays
}

TEST(MyApp, LaysOutRightToLeftAndFollowsTheSystemBrightness) {
  orvel::testing::FakeClock clock;
  FixedBrightness brightness(false);
  orvel::MyApp app(&brightness, clock, [] { return new QLabel("first"); });
  app.show();
  EXPECT_EQ(app.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);  // dialogs too
  EXPECT_EQ(qobject_cast<QLabel*>(app.currentPage())->text(), "first");
  EXPECT_EQ(app.palette().color(QPalette::Window), QColor(Qt::white));

  // The first build sends the light bar style 100 ms later.
  QApplication::processEvents();
  clock.advance(99ms);
  clock.advance(1ms);
  auto style = orvel::platform::SystemChrome::lastOverlayStyle();
  ASSERT_TRUE(style);
  EXPECT_EQ(style->statusBarColor, QColor(Qt::white));
  EXPECT_FALSE(style->lightIcons);

  // Dark mode: the theme animates to dark, the bars follow 100 ms later.
  brightness.setDark(true);
  EXPECT_TRUE(app.isDark());
  processEventsFor(orvel::AppShell::kThemeAnimationMs + 150);
  EXPECT_EQ(app.palette().color(QPalette::Window), QColor("#141218"));
  clock.advance(100ms);
  style = orvel::platform::SystemChrome::lastOverlayStyle();
  EXPECT_EQ(style->statusBarColor, QColor("#141218"));
  EXPECT_EQ(style->systemNavigationBarColor, QColor("#141218"));
  EXPECT_TRUE(style->lightIcons);
  EXPECT_FALSE(style->systemNavigationBarContrastEnforced);
}

TEST(MyApp, OverlappingRebuildsLetTheLaterUpdateWin) {
  orvel::testing::FakeClock clock;
  FixedBrightness brightness(false);
  orvel::MyApp app(&brightness, clock, [] { return new QLabel("x"); });
  app.updateSystemUI(true);
  clock.advance(50ms);
  app.updateSystemUI(false);
  clock.advance(50ms);  // the first (dark) update runs
  EXPECT_TRUE(orvel::platform::SystemChrome::lastOverlayStyle()->lightIcons);
  clock.advance(50ms);  // then the later (light) one
  EXPECT_FALSE(orvel::platform::SystemChrome::lastOverlayStyle()->lightIcons);
}

}  // namespace
