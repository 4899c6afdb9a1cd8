// Dark or light title bar after the user's app theme.
#pragma once

#include <windows.h>

namespace orvel::host {

// Reads HKCU\...\Themes\Personalize "AppsUseLightTheme" and asks DWM for the
// dark title bar when it is 0, the light one otherwise. Does nothing when the
// value cannot be read. Main thread.
void ApplyTitleBarTheme(HWND hwnd);

}  // namespace orvel::host
