// The application core's entry: the engine calls orvel_core_main once on the
// UI thread; it starts the ordered start-up and returns at once.
#include "common/async.h"
#include "common/clock.h"
#include "common/startup_diagnostics.h"
#include "home/home_page.h"
#include "links/app_link_service.h"
#include "media/player_handler.h"
#include "orvel_engine.h"
#include "platform/system_brightness.h"
#include "shell/engine_binding.h"
#include "shell/my_app.h"
#include "startup/environment_variables.h"
#include "startup/error_hooks.h"
#include "startup/startup_failure_app.h"
#include "startup/startup_sequence.h"

#if defined(_WIN32)
#define ORVEL_CORE_EXPORT __declspec(dllexport)
#else
#define ORVEL_CORE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

orvel::StartupSteps productionSteps(OrvelEngineRef engine) {
  using namespace orvel;
  StartupSteps steps;
  steps.ensureBinding = [engine] { EngineBinding::ensureInitialized(engine); };
  steps.initializeDiagnostics = [] { StartupDiagnostics::initialize(); };
  steps.initializeAppLinks = [] { AppLinkService::instance().initialize(); };
  steps.installFrameworkErrorHook = [] { installFrameworkErrorHook(); };
  steps.installAsyncErrorHook = [engine] { installAsyncErrorHook(engine); };
  steps.initAudioService = [] { return initAudioService(); };
  steps.verifyEnvironment = [] { return EnvironmentVariables::verify(); };
  steps.appUrl = [] { return EnvironmentVariables::appUrl(); };
  steps.runMyApp = [] {
    auto* brightness = platform::SystemBrightness::createDefault();
    auto* root = new MyApp(brightness, Clock::instance());
    brightness->setParent(root);
    EngineBinding::runApp(root);
    // The splash has no page: the product's name until the home page's.
    EngineBinding::setWindowTitle(HomePage::kProductName);
  };
  steps.runStartupFailureApp = [](const QString& logPath) {
    auto* brightness = platform::SystemBrightness::createDefault();
    auto* root = new StartupFailureApp(logPath, brightness);
    brightness->setParent(root);
    EngineBinding::runApp(root);
    EngineBinding::setWindowTitle(HomePage::kProductName);
  };
  return steps;
}

}  // namespace

extern "C" ORVEL_CORE_EXPORT int orvel_core_main(OrvelEngineRef engine, int argc,
                                                 const char** argv) {
  // The core does not read its entry arguments: links arrive through the
  // link plug-in.
  (void)argc;
  (void)argv;
  orvel::spawn(orvel::runStartup(productionSteps(engine), orvel::Clock::instance()));
  return 0;
}
