// The Linux host program: the UI toolkit, the engine project, the main
// window and the event loop. Exit code 0 when the window was closed, 1 when
// the engine or its view could not be created.
#include <QApplication>

#include "command_line_arguments.h"
#include "engine_project.h"
#include "main_window.h"
#include "orvel_engine.h"
#include "termination_signal.h"

int main(int argc, char** argv) {
  if (!OrvelToolkitInitialize(argc, argv)) return 1;
  QApplication::setApplicationName(QStringLiteral("Orvel"));
  QApplication::setDesktopFileName(QStringLiteral("orvel"));

  orvel::host::EngineProject project("data");
  project.setEntryArguments(orvel::host::CommandLineArguments(argc, argv));

  orvel::host::MainWindow window(project);
  if (!window.open(QStringLiteral("orvel"), QPoint(10, 10), QSize(1280, 720))) return 1;

  // The session ending closes the window like the user would.
  orvel::host::TerminationSignal termination;
  QObject::connect(&termination, &orvel::host::TerminationSignal::received, &window,
                   [&window] {
                     window.close();
                     OrvelToolkitQuit(0);
                   });
  return OrvelToolkitRun();
}
