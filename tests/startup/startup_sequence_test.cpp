/*
 * Drives runStartup through a StartupSteps of fakes that append each step's name to m_steps, so
 * the order can be compared. The audio and environment steps await Completers the test finishes by
 * hand. A FakeClock drives the two time limits: 8000 ms for audio and 5000 ms for the environment,
 * as the tests show. The real diagnostics log is written under a private LOCALAPPDATA and read
 * back without timestamps. An environment fault leads to StartupFailureApp, which is given the
 * log's path, instead of MyApp.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "common/async.h"
#include "common/startup_diagnostics.h"
#include "completer.h"
#include "fake_clock.h"
#include "startup/error_hooks.h"
#include "startup/startup_sequence.h"
#include "startup_log.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::StartupDiagnostics;
using orvel::StartupSteps;
using orvel::testing::Completer;
using orvel::testing::FakeClock;

namespace {

// Runs the start-up against recorded fakes, with the real diagnostics log in
// a private LOCALAPPDATA and a fake clock for the two time limits.
class StartupFixture : public ::testing::Test {
 protected:
  // LOCALAPPDATA is saved and redirected before the diagnostics are reset, so the log is created
  // under m_root and the test's reads see only this run.
  void SetUp() override {
    m_saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    StartupDiagnostics::resetForTesting();

    // The fake for "diagnostics" below calls the real initialize(), because the log file must
    // exist for logMessages().
    auto record = [this](const char* step) { return [this, step] { m_steps.push_back(step); }; };
    m_fakes.ensureBinding = record("binding");
    m_fakes.initializeDiagnostics = [this] {
      m_steps.push_back("diagnostics");
      StartupDiagnostics::initialize();
    };
    m_fakes.initializeAppLinks = record("appLinks");
    m_fakes.installFrameworkErrorHook = record("frameworkHook");
    m_fakes.installAsyncErrorHook = record("asyncHook");
    // Returning the Completer's pending task lets a test decide whether this step finishes, fails,
    // or never ends, so the time limit fires.
    m_fakes.initAudioService = [this] {
      m_steps.push_back("audio");
      return m_audio.wait();
    };
    m_fakes.verifyEnvironment = [this] {
      m_steps.push_back("environment");
      return m_environment.wait();
    };
    // With m_appUrl reset this throws, which is the NoAppUrl fault below.
    m_fakes.appUrl = [this]() -> QString {
      m_steps.push_back("appUrl");
      if (!m_appUrl) throw std::runtime_error("API_SERVICE_URL is not defined.");
      return *m_appUrl;
    };
    m_fakes.runMyApp = record("MyApp");
    m_fakes.runStartupFailureApp = [this](const QString& path) {
      m_steps.push_back("StartupFailureApp");
      m_failurePath = path;
    };
  }
  // Completing the waits resumes any coroutine still suspended on them; the saved LOCALAPPDATA is
  // then restored so later tests use the real location.
  void TearDown() override {
    // Waits that timed out are still pending; finishing them frees them.
    m_audio.complete();
    m_environment.complete();
    qputenv("LOCALAPPDATA", m_saved);
    StartupDiagnostics::resetForTesting();
  }

  void start() { m_run = orvel::runStartup(m_fakes, m_clock); }
  bool finished() const { return m_run.isReady(); }
  // The log's messages without their timestamps.
  QStringList logMessages() const { return orvel::testing::startupLogMessages(m_root.path()); }

  QTemporaryDir m_root;
  QByteArray m_saved;
  FakeClock m_clock;
  StartupSteps m_fakes;
  std::vector<std::string> m_steps;
  Completer m_audio, m_environment;
  std::optional<QString> m_appUrl = QString("https://app.example.com/base?secret=1");
  QString m_failurePath;
  QCoro::Task<> m_run;
};

// Both waits finish with the clock still at 0, so no limit is reached and every step runs in
// order.
TEST_F(StartupFixture, RunsEveryStepInOrderAndLogsThem) {
  start();
  m_audio.complete();
  m_environment.complete();
  ASSERT_TRUE(finished());
  EXPECT_EQ(m_steps,
            (std::vector<std::string>{"binding", "diagnostics", "appLinks", "frameworkHook",
                                      "asyncHook", "audio", "environment", "appUrl", "MyApp"}));
  EXPECT_EQ(logMessages(),
            (QStringList{"===== Orvel startup session =====", "UI binding initialized.",
                         "Initializing audio service.", "Audio service initialized.",
                         "Firebase initialization skipped because this Windows build has no "
                         "Firebase configuration.",
                         "Loading bundled environment configuration.",
                         "Environment configuration loaded for https://app.example.com/base.",
                         "Running application root."}));
}

// The audio limit fires at exactly 8000 ms: at 7999 ms audio is still the last step, and 1 ms more
// starts the environment step. Completing audio afterwards must not log success.
TEST_F(StartupFixture, AMediaSessionThatNeverCompletesDelaysStartUpByEightSeconds) {
  start();
  m_clock.advance(7999ms);
  EXPECT_EQ(m_steps.back(), "audio");
  m_clock.advance(1ms);
  EXPECT_EQ(m_steps.back(), "environment");
  m_environment.complete();
  ASSERT_TRUE(finished());
  EXPECT_EQ(m_steps.back(), "MyApp");
  const QStringList log = logMessages();
  ASSERT_TRUE(log.filter("Audio service initialization failed; continuing.").size() == 1);
  EXPECT_TRUE(
      log.filter("Audio service initialization failed; continuing.")[0].contains("Timed out"));
  // Finishing late changes nothing.
  m_audio.complete();
  EXPECT_TRUE(logMessages().filter("Audio service initialized.").isEmpty());
}

// The failure's message is appended to the log line after " | ".
TEST_F(StartupFixture, AFailingMediaSessionIsLoggedAndStartUpGoesOn) {
  start();
  m_audio.fail(std::make_exception_ptr(std::runtime_error("no media session")));
  m_environment.complete();
  ASSERT_TRUE(finished());
  EXPECT_EQ(m_steps.back(), "MyApp");
  EXPECT_EQ(logMessages()
                .filter("Audio service initialization failed; continuing. | no media session")
                .size(),
            1);
}

enum class EnvironmentFault { Throws, TooSlow, NoAppUrl };

class EnvironmentFailure : public StartupFixture,
                           public ::testing::WithParamInterface<EnvironmentFault> {};

// Each fault must end in StartupFailureApp, with no MyApp step and no "Running application root."
// line. The failure app receives the path LOCALAPPDATA/Orvel/logs/startup.log.
TEST_P(EnvironmentFailure, ShowsTheFailureRootWithTheLogPath) {
  start();
  m_audio.complete();
  switch (GetParam()) {
    case EnvironmentFault::Throws:
      m_environment.fail(std::make_exception_ptr(
          std::runtime_error("The environment file \".env\" was not found.")));
      break;
    // Audio completed at 0 ms, so the environment limit starts at 0. At 4999 ms startup is still
    // waiting; at 5000 ms it gives up.
    case EnvironmentFault::TooSlow:
      m_clock.advance(4999ms);
      EXPECT_FALSE(finished());
      m_clock.advance(1ms);
      m_environment.complete();  // too late: ignored
      break;
    case EnvironmentFault::NoAppUrl:
      m_appUrl.reset();
      m_environment.complete();
      break;
  }
  ASSERT_TRUE(finished());
  EXPECT_EQ(m_steps.back(), "StartupFailureApp");
  EXPECT_EQ(std::count(m_steps.begin(), m_steps.end(), "MyApp"), 0);
  EXPECT_EQ(m_failurePath, m_root.path() + "/Orvel/logs/startup.log");
  EXPECT_EQ(logMessages().filter("Environment configuration failed. | ").size(), 1);
  EXPECT_TRUE(logMessages().filter("Running application root.").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, EnvironmentFailure,
                         ::testing::Values(EnvironmentFault::Throws, EnvironmentFault::TooSlow,
                                           EnvironmentFault::NoAppUrl));

// When neither wait completes, the limits add up: 8000 ms for audio and then 5000 ms for the
// environment end startup at 13000 ms, not at the larger single limit.
TEST_F(StartupFixture, TheTwoLimitsRunOneAfterTheOther) {
  start();
  m_clock.advance(12999ms);
  EXPECT_FALSE(finished());
  m_clock.advance(1ms);
  ASSERT_TRUE(finished());
  EXPECT_EQ(m_steps.back(), "StartupFailureApp");
  EXPECT_EQ(m_clock.now(), 13000ms);
}

// The hooks are installed directly, without runStartup, to show that errors raised afterwards are
// logged and the event loop keeps going.
TEST_F(StartupFixture, ErrorsAfterStartUpReachTheHooksAndTheProcessGoesOn) {
  StartupDiagnostics::initialize();
  orvel::installFrameworkErrorHook();
  orvel::installAsyncErrorHook(nullptr);

  // An exception thrown by a timer callback.
  bool later = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("timer exploded"); });
  // `later` becoming true proves that timers still run after the first callback threw.
  QTimer::singleShot(5, [&] { later = true; });
  // And one thrown by a coroutine nobody awaits.
  orvel::spawn([]() -> QCoro::Task<> {
    co_await orvel::sleepFor(orvel::Clock::instance(), 1ms);
    throw std::runtime_error("task exploded");
  }());
  // The 50 ms wait on the process clock gives both timers and the spawned task time to run before
  // the log is read.
  orvel::testing::syncWait(orvel::sleepFor(orvel::Clock::instance(), 50ms));
  EXPECT_TRUE(later);

  qCritical("widget exploded");
  // Restores Qt's default message handler so the hook does not outlive this test.
  qInstallMessageHandler(nullptr);

  const QStringList log = logMessages();
  EXPECT_EQ(log.filter("Unhandled asynchronous error. | timer exploded").size(), 1);
  EXPECT_EQ(log.filter("Unhandled asynchronous error. | task exploded").size(), 1);
  EXPECT_EQ(log.filter("Unhandled UI framework error. | widget exploded").size(), 1);
}

}  // namespace
