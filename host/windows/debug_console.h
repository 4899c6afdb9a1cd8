// A console for a start from Explorer under a debugger.
#pragma once

namespace orvel::host {

// Creates a console and points standard output and error at it, then has the
// C++ streams and the engine's streams follow. Does nothing more when the
// console cannot be created. Main thread, before the engine starts.
void AttachDebugConsole();

}  // namespace orvel::host
