// The main window without an engine: video full screen, minimise tracking,
// the reload shortcut and the placement saved on close.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "main_window.h"
#include "window_placement.h"

namespace orvel::host {
namespace {

// Shows a window at a fixed normal rectangle so later geometry and saved values can be compared
// against 50, 60, 500 by 400.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends settings to the fixture's temporary folder instead of the user's configuration.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    m_window.setGeometry(QRect(50, 60, 500, 400));
    m_window.show();
    // State changes and focus only behave on a mapped window; the assert stops the test early if
    // it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
  // Reads the five WindowState keys in a fixed order. A missing key reads as -1, so a save that
  // never happened cannot pass for zeros.
  std::vector<int> savedValues() {
    QSettings file(OrvelSettingsPath(), QSettings::IniFormat);
    std::vector<int> values;
    for (const char* key : {"Left", "Top", "Right", "Bottom", "Maximized"}) {
      values.push_back(file.value(QStringLiteral("WindowState/") + key, -1).toInt());
    }
    return values;
  }

  QTemporaryDir m_config;
  // Declared after m_config, so the temporary folder exists before the window is built; both exist
  // before SetUp runs.
  MainWindow m_window{EngineProject("data")};
};

TEST_F(MainWindowTest, VideoFullScreenMaximisesAndPutsBackThePlacementFromBeforeTheFirstEnter) {
  // Leaving full screen without entering it must not touch the placement.
  m_window.exitVideoFullscreen();  // outside full screen: nothing
  EXPECT_EQ(m_window.geometry(), QRect(50, 60, 500, 400));

  m_window.enterVideoFullscreen();
  EXPECT_TRUE(m_window.isMaximized());
  // A second enter must not overwrite the remembered placement; otherwise the exit would restore
  // the maximised rectangle.
  m_window.enterVideoFullscreen();
  m_window.exitVideoFullscreen();
  EXPECT_FALSE(m_window.isMaximized());
  EXPECT_FALSE(m_window.isInVideoFullscreen());
  EXPECT_EQ(m_window.geometry(), QRect(50, 60, 500, 400));

  // Entered from maximised, the exit returns to maximised.
  m_window.showMaximized();
  m_window.enterVideoFullscreen();
  m_window.exitVideoFullscreen();
  EXPECT_TRUE(m_window.isMaximized());
}

TEST_F(MainWindowTest, ClosingSavesThePlacementAndDuringFullScreenTheOneFromBefore) {
  m_window.enterVideoFullscreen();
  m_window.close();
  // Right and Bottom are left plus width and top plus height: 50+500=550 and 60+400=460. Maximized
  // is 0 because the placement from before full screen is saved, not the full-screen one.
  EXPECT_EQ(savedValues(), (std::vector<int>{50, 60, 550, 460, 0}));
  EXPECT_FALSE(m_window.isInVideoFullscreen());
}

TEST_F(MainWindowTest, ClosingMaximisedSavesTheNormalRectangleAndMaximized) {
  m_window.showMaximized();
  m_window.close();
  // The normal rectangle is kept even though the window is maximised at close; only the flag
  // records the maximised state.
  EXPECT_EQ(savedValues(), (std::vector<int>{50, 60, 550, 460, 1}));
}

TEST_F(MainWindowTest, ReportsEachChangeOfTheMinimisedStateOnce) {
  QSignalSpy spy(&m_window, &MainWindow::minimizedChanged);
  m_window.showMaximized();
  m_window.setWindowState(Qt::WindowMinimized);
  // Still minimised, so this must not emit a second true; that keeps the count at two.
  m_window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
  EXPECT_TRUE(m_window.isWindowMinimized());
  m_window.bringForward();
  EXPECT_FALSE(m_window.isWindowMinimized());
  EXPECT_TRUE(m_window.isMaximized());  // restored to what it was
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toBool(), true);
  EXPECT_EQ(spy.at(1).at(0).toBool(), false);
}

TEST_F(MainWindowTest, CtrlRAsksForAReload) {
  QSignalSpy spy(&m_window, &MainWindow::reloadRequested);
  m_window.activateWindow();
  // Key clicks go to the active window, so wait until it really has focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
  QTest::keyClick(&m_window, Qt::Key_R, Qt::ControlModifier);
  // R without Control must not emit; exactly one request is expected.
  QTest::keyClick(&m_window, Qt::Key_R);
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace orvel::host
