// Bringing the running instance's main window to the user.
#pragma once

#include <windows.h>

namespace orvel::host {

// SW_RESTORE when the window is minimised, SW_SHOW otherwise, then
// SetForegroundWindow. Results are ignored. Any thread; the window may belong
// to another process.
void BringWindowForward(HWND window);

}  // namespace orvel::host
