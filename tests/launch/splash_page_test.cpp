// The splash page: three loads side by side, each within 5 seconds on the
// fake clock, their fallbacks and log lines, and the hand-over to the home
// page only while the splash page is still on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "accessible_tree.h"
#include "common/startup_diagnostics.h"
#include "completer.h"
#include "fake_clock.h"
#include "home_page_placeholder.h"
#include "launch/device_info.h"
#include "launch/splash_page.h"
#include "platform/system_brightness.h"
#include "shell/my_app.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::LaunchServices;
using orvel::SplashPage;
using orvel::StartupDiagnostics;
using orvel::TextLoader;
using orvel::testing::Completer;
using orvel::testing::syncWait;

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

TextLoader returning(QString text) {
  return [text]() -> QCoro::Task<QString> { co_return text; };
}
TextLoader failing() {
  return []() -> QCoro::Task<QString> {
    throw std::runtime_error("not available");
    co_return QString();
  };
}
// A loader that waits for the completer and then gives `text`.
TextLoader waitingFor(std::shared_ptr<Completer> completer, QString text) {
  return [completer, text]() -> QCoro::Task<QString> {
    auto c = completer;
    const QString value = text;
    co_await c->wait();
    co_return value;
  };
}

// A diagnostics log of its own and a fake clock.
class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedLocal = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    StartupDiagnostics::resetForTesting();
    StartupDiagnostics::initialize();
  }
  void TearDown() override {
    for (auto& hang : m_hangs) hang->fail(std::make_exception_ptr(std::runtime_error("released")));
    QApplication::processEvents();
    qputenv("LOCALAPPDATA", m_savedLocal);
    StartupDiagnostics::resetForTesting();
  }

  // The log's messages after the session banner, without their time stamps.
  QStringList logged() const {
    QFile file(StartupDiagnostics::logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      messages << line.section(' ', 1);
    }
    messages.removeFirst();
    return messages;
  }

  std::shared_ptr<Completer> hang() { return m_hangs.emplace_back(std::make_shared<Completer>()); }

  LaunchServices services() {
    LaunchServices s;
    s.getDeviceId = returning("v2_device");
    s.getDeviceTitle = returning("desk.example.org");
    s.versionLoader = LaunchServices::packageVersionLoader("3.1.40", "90");
    s.localHostName = [] { return QString("desk"); };
    s.osVersion = "Debian GNU/Linux 12 (bookworm)";
    s.clock = &m_clock;
    s.homePage = [](const orvel::HomePageInputs& inputs) { return new orvel::HomePagePlaceholder(inputs); };
    return s;
  }

  QTemporaryDir m_root;
  QByteArray m_savedLocal;
  orvel::testing::FakeClock m_clock;
  std::vector<std::shared_ptr<Completer>> m_hangs;
};

TEST_F(Splash, HangingDeviceInformationFallsBackAfterFiveSecondsAndOpensTheHomePage) {
  LaunchServices s = services();
  s.getDeviceId = waitingFor(hang(), "v2_late");
  s.getDeviceTitle = waitingFor(hang(), "late");
  orvel::platform::FixedBrightness brightness(false);
  orvel::MyApp app(&brightness, m_clock, [&] { return new SplashPage(s); });
  app.show();
  QApplication::processEvents();
  ASSERT_NE(qobject_cast<SplashPage*>(app.currentPage()), nullptr);
  // What a screen reader meets meanwhile: a busy progress bar, named in Persian.
  EXPECT_EQ(orvel::testing::namedNodes(&app),
            QStringList{"progressbar " + SplashPage::kProgressName});
  EXPECT_TRUE(
      QAccessible::queryAccessibleInterface(app.currentPage()->findChild<QWidget*>("progress"))
          ->state()
          .busy);
  EXPECT_EQ(app.currentPage()->locale().language(), QLocale::Persian);

  m_clock.advance(SplashPage::kLoadLimit - 1ms);
  QApplication::processEvents();
  EXPECT_NE(qobject_cast<SplashPage*>(app.currentPage()), nullptr);

  m_clock.advance(1ms);
  QApplication::processEvents();
  auto* home = qobject_cast<orvel::HomePagePlaceholder*>(app.currentPage());
  ASSERT_NE(home, nullptr);
  const orvel::HomePageInputs& inputs = home->inputs();
  EXPECT_EQ(inputs.deviceId, orvel::DeviceInfo::buildStableDeviceId("desk"));
  EXPECT_EQ(inputs.deviceName, "desk");
  EXPECT_EQ(inputs.appVersion, "3.1.40");
  EXPECT_EQ(inputs.deviceType, "desktop");
  EXPECT_EQ(inputs.platform, "windows");
  EXPECT_EQ(inputs.osVersion, "Debian GNU/Linux 12 (bookworm)");

  EXPECT_EQ(logged(), (QStringList{
                          "Splash page rendered; loading startup metadata.",
                          "Loading device and package metadata.",
                          "Installed package version is 3.1.40+90.",
                          "Splash device ID unavailable; using fallback. | Timed out after 5000 ms.",
                          "Splash device name unavailable; using fallback. | Timed out after 5000 ms.",
                          "Startup metadata ready for app version 3.1.40; opening home page.",
                      }));
}

TEST_F(Splash, BlankHostNameFallsBackToUnknownDevice) {
  LaunchServices s = services();
  s.getDeviceId = failing();
  s.getDeviceTitle = returning("");
  s.localHostName = [] { return QString("  "); };
  orvel::platform::FixedBrightness brightness(false);
  orvel::MyApp app(&brightness, m_clock, [&] { return new SplashPage(s); });
  for (int i = 0; i < 5 && !qobject_cast<orvel::HomePagePlaceholder*>(app.currentPage()); ++i) {
    QApplication::processEvents();
  }
  auto* home = qobject_cast<orvel::HomePagePlaceholder*>(app.currentPage());
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->inputs().deviceId, orvel::DeviceInfo::buildStableDeviceId("Unknown device"));
  EXPECT_EQ(home->inputs().deviceName, "Unknown device");
}

TEST_F(Splash, SplashPageOffScreenDoesNotOpenTheHomePage) {
  auto ready = hang();
  LaunchServices s = services();
  s.getDeviceId = waitingFor(ready, "v2_device");
  orvel::platform::FixedBrightness brightness(false);
  orvel::MyApp app(&brightness, m_clock, [&] { return new SplashPage(s); });
  QApplication::processEvents();
  app.replacePage(new QLabel("elsewhere"));
  QApplication::processEvents();  // the splash page is deleted

  ready->complete();
  QApplication::processEvents();
  EXPECT_NE(qobject_cast<QLabel*>(app.currentPage()), nullptr);
  EXPECT_FALSE(logged().contains("Startup metadata ready for app version 3.1.40; opening home page."));
}

struct LoadCase {
  const char* name;
  TextLoader deviceId;
  TextLoader deviceName;
  TextLoader version;
  orvel::SplashStartupData expected;
  QStringList lines;
};

TEST_F(Splash, EachValueFallsBackOnItsOwn) {
  const LoadCase cases[] = {
      {"values as loaded, untrimmed", returning(" v2_x "), returning("desk"), returning("1.0"),
       {" v2_x ", "desk", "1.0"}, {}},
      {"blank values: fallbacks without a log line", returning(""), returning(" \t"), returning(" "),
       {"v2_fallback", "fallback-name", "0.0.0"}, {}},
      {"missing package metadata", returning("v2_x"), returning("desk"),
       LaunchServices::packageVersionLoader("", ""), {"v2_x", "desk", "0.0.0"},
       {"Splash app version unavailable; using fallback. | The package metadata has no version."}},
      {"version with a build number", returning("v2_x"), returning("desk"),
       LaunchServices::packageVersionLoader("1.4.2", "37"), {"v2_x", "desk", "1.4.2"},
       {"Installed package version is 1.4.2+37."}},
      {"failing loaders", failing(), failing(), returning("2.0"), {"v2_fallback", "fallback-name", "2.0"},
       {"Splash device ID unavailable; using fallback. | not available",
        "Splash device name unavailable; using fallback. | not available"}},
  };
  for (const auto& c : cases) {
    StartupDiagnostics::resetForTesting();
    QFile::remove(StartupDiagnostics::logPath());
    StartupDiagnostics::initialize();
    LaunchServices s = services();
    s.getDeviceId = c.deviceId;
    s.getDeviceTitle = c.deviceName;
    const auto data = syncWait(SplashPage::loadSplashStartupData(s, "v2_fallback", "fallback-name", c.version));
    EXPECT_EQ(data.deviceId, c.expected.deviceId) << c.name;
    EXPECT_EQ(data.deviceName, c.expected.deviceName) << c.name;
    EXPECT_EQ(data.appVersion, c.expected.appVersion) << c.name;
    EXPECT_EQ(logged(), c.lines) << c.name;
  }
}

TEST_F(Splash, ThePackagedVersionIsTheBuildsVersion) {
  const LaunchServices product = LaunchServices::createDefault();
  EXPECT_EQ(syncWait(product.versionLoader()), "3.1.40");
  EXPECT_EQ(logged(), QStringList{"Installed package version is 3.1.40+90."});
  EXPECT_FALSE(product.osVersion.isEmpty());
}

}  // namespace
