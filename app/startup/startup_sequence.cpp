/*
 * Runs the application's start-up as one coroutine: synchronous setup steps first, then two
 * awaited services, each bounded by a timeout on the injected clock, then the main root. A failing
 * or timed-out audio service is logged and skipped. A failing environment check shows the failure
 * root instead of the main one and ends the sequence.
 */
#include "startup/startup_sequence.h"

#include "common/async.h"
#include "common/startup_diagnostics.h"

namespace orvel {

QCoro::Task<> runStartup(StartupSteps steps, Clock& clock) {
  steps.ensureBinding();
  steps.initializeDiagnostics();
  StartupDiagnostics::log(QStringLiteral("UI binding initialized."));
  steps.initializeAppLinks();
  steps.installFrameworkErrorHook();
  steps.installAsyncErrorHook();

  StartupDiagnostics::log(QStringLiteral("Initializing audio service."));
  try {
    co_await withTimeout(steps.initAudioService(), kAudioServiceLimit, clock);
    StartupDiagnostics::log(QStringLiteral("Audio service initialized."));
  } catch (...) {
    StartupDiagnostics::log(QStringLiteral("Audio service initialization failed; continuing."),
                            std::current_exception());
  }

  StartupDiagnostics::log(QStringLiteral(
      "Firebase initialization skipped because this Windows build has no Firebase configuration."));

  StartupDiagnostics::log(QStringLiteral("Loading bundled environment configuration."));
  try {
    co_await withTimeout(steps.verifyEnvironment(), kEnvironmentLimit, clock);
    StartupDiagnostics::log(QStringLiteral("Environment configuration loaded for ") +
                            StartupDiagnostics::safeUrl(steps.appUrl()) + QStringLiteral("."));
  } catch (...) {
    StartupDiagnostics::log(QStringLiteral("Environment configuration failed."),
                            std::current_exception());
    // runMyApp is not reached on this path, so exactly one of the two roots runs.
    steps.runStartupFailureApp(StartupDiagnostics::logPath());
    co_return;
  }

  StartupDiagnostics::log(QStringLiteral("Running application root."));
  steps.runMyApp();
}

}  // namespace orvel
