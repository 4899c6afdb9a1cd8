// The host program's start-up and message loop.
#pragma once

namespace orvel::host {

// The whole life of the process on its main thread: link hand-off, URL
// scheme, single instance, console, COM, engine project, placement, main
// window and message loop. Returns the exit code: 0 after a hand-off, when
// another instance runs, and after a normal end; 1 when the main window could
// not be created.
int RunHost();

}  // namespace orvel::host
