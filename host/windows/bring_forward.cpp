#include "bring_forward.h"

namespace orvel::host {

void BringWindowForward(HWND window) {
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
}

}  // namespace orvel::host
