// The Linux host program, in this order: hand a command-line link to a
// running instance (and end), register the "orvel" URL scheme, take the
// single-instance lock (or hand the link to the instance holding it, or
// bring its window forward, and end), then web accessibility, the toolkit,
// the link plug-in's socket, the engine project, the saved placement, the
// main window and the event loop.
//
// Exit codes: 0 when the link was handed off, when another instance runs,
// and after the window was closed; 1 when the engine or its view could not
// be created (or the toolkit could not start).
#include <QApplication>

#include <memory>

#include "browser_plugin.h"
#include "command_line_arguments.h"
#include "engine_project.h"
#include "host_channel.h"
#include "instance_endpoint.h"
#include "instance_lock.h"
#include "link_hand_off.h"
#include "link_plugin.h"
#include "main_window.h"
#include "orvel_engine.h"
#include "platform/app_links.h"
#include "platform/in_app_browser.h"
#include "termination_signal.h"
#include "url_scheme_registration.h"
#include "web_accessibility.h"
#include "window_placement.h"

int main(int argc, char** argv) {
  using namespace orvel;
  const std::vector<std::string> arguments = host::CommandLineArguments(argc, argv);

  // 1. A running instance takes the link; nothing else is touched.
  const links::HandOffResult handOff = links::HandOffLink(arguments);
  if (handOff == links::HandOffResult::Taken) return 0;

  // 2. Every start that gets here registers the scheme, a second one too;
  // installed from the package, the package's own entry is the handler.
  host::RegisterUrlScheme(host::RunningExecutablePath());

  // 3. One instance per user. Without a usable lock folder the program runs
  // unprotected rather than not at all.
  const auto endpoint = links::ResolveInstanceEndpoint(true);
  std::unique_ptr<links::InstanceLock> lock;
  if (endpoint) {
    lock = std::make_unique<links::InstanceLock>(endpoint->lockPath);
    if (lock->state() == links::InstanceLock::State::HeldElsewhere) {
      // The instance holding the lock may not listen yet: the link is
      // offered again while it starts. One that listened but did not
      // confirm may have taken it already: it is only asked to show.
      std::optional<std::string> link;
      if (handOff == links::HandOffResult::NobodyListening)
        link = links::CommandLineLink(arguments);
      links::HandToStartingInstance(*endpoint, link);
      return 0;
    }
  }

  // The web page reaches assistive technology; read when the toolkit starts.
  host::EnableWebAccessibility();
  if (!OrvelToolkitInitialize(argc, argv)) return 1;
  QApplication::setApplicationName(QStringLiteral("Orvel"));
  QApplication::setDesktopFileName(QStringLiteral("orvel"));

  // SIGTERM and SIGHUP are caught before the link socket listens: whoever
  // has found this instance listening can end it the ordinary way. They are
  // delivered on the event loop, by which time the window is connected.
  host::TerminationSignal termination;

  links::LinkPlugin linkPlugin;
  if (endpoint && lock->state() == links::InstanceLock::State::Acquired) {
    linkPlugin.listen(endpoint->socketPath);
  }
  if (const auto link = links::CommandLineLink(arguments)) {
    linkPlugin.receiveLink(QString::fromStdString(*link));
  }

  host::EngineProject project("data");
  project.setEntryArguments(arguments);

  host::MainWindow window(project);
  window.setPluginRegistration([&linkPlugin](OrvelEngineRef engine) {
    linkPlugin.publishTo(OrvelEngineGetPluginRegistrar(engine, platform::kAppLinksPluginName));
    OrvelBrowserPluginRegisterWithRegistrar(
        OrvelEngineGetPluginRegistrar(engine, platform::kInAppBrowserPluginName));
  });
  QObject::connect(&linkPlugin, &links::LinkPlugin::showRequested, &window, &host::MainWindow::bringForward);

  const host::InitialPlacement placement = host::LoadWindowPlacement(QPoint(10, 10), QSize(1280, 720));
  window.setShowMaximized(placement.maximized);
  if (!window.open(QStringLiteral("orvel"), placement.origin, placement.size)) return 1;

  // The host channel, a child of the engine view: it goes with the engine.
  auto* view = static_cast<QWidget*>(
      OrvelViewGetToolkitWidget(OrvelViewControllerGetView(window.viewController())));
  host::HostChannel::Hooks hooks;
  hooks.enterVideoFullscreen = [&window] { window.enterVideoFullscreen(); };
  hooks.exitVideoFullscreen = [&window] { window.exitVideoFullscreen(); };
  hooks.isWindowMinimized = [&window] { return window.isWindowMinimized(); };
  hooks.engineView = [view] { return view; };
  auto* channel = new host::HostChannel(
      OrvelEngineGetMessenger(OrvelViewControllerGetEngine(window.viewController())), hooks, view);
  QObject::connect(&window, &host::MainWindow::minimizedChanged, channel,
                   [channel](bool minimized) { channel->sendWindowMinimized(minimized); });
  QObject::connect(&window, &host::MainWindow::reloadRequested, channel,
                   [channel] { channel->sendReloadRequest(); });

  // The session ending closes the window like the user would.
  QObject::connect(&termination, &host::TerminationSignal::received, &window, [&window] {
    window.close();
    OrvelToolkitQuit(0);
  });
  return OrvelToolkitRun();
}
