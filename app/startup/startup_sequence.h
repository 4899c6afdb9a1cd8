#pragma once

#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "common/clock.h"

namespace orvel {

// The steps the core's entry runs, in this order. Production wires them to
// the real services (main.cpp); tests to fakes.
struct StartupSteps {
  std::function<void()> ensureBinding;
  std::function<void()> initializeDiagnostics;
  std::function<void()> initializeAppLinks;
  std::function<void()> installFrameworkErrorHook;
  std::function<void()> installAsyncErrorHook;
  std::function<QCoro::Task<>()> initAudioService;
  std::function<QCoro::Task<>()> verifyEnvironment;
  std::function<QString()> appUrl;
  std::function<void()> runMyApp;
  std::function<void(const QString& logPath)> runStartupFailureApp;
};

inline constexpr std::chrono::milliseconds kAudioServiceLimit{8000};
inline constexpr std::chrono::milliseconds kEnvironmentLimit{5000};

// The ordered start-up. Waits at most 8 s for the media session (then goes
// on without it) and 5 s for the environment configuration (whose failure
// shows the start-up failure root and ends the sequence).
QCoro::Task<> runStartup(StartupSteps steps, Clock& clock);

}  // namespace orvel
