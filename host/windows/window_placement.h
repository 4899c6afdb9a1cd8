// The main window's placement between runs, kept under
// HKCU\Software\Orvel\WindowState as five REG_DWORD values.
#pragma once

#include <windows.h>

namespace orvel::host {

// A position or a size in logical units (96 DPI) unless said otherwise.
struct Point {
  int x;
  int y;
};
struct Size {
  int width;
  int height;
};

struct InitialPlacement {
  Point origin;
  Size size;
  bool maximized;
};

// The test that guards both saving and loading: at least 400 x 300 physical
// pixels and on some monitor.
bool IsValidPlacement(const RECT& rect);

// The remembered placement scaled to logical units with the DPI of the
// monitor nearest it; the defaults (not maximised) when the key, any edge or
// the validity test is missing. A "Maximized" without the four edges counts
// for nothing. Main thread.
InitialPlacement LoadWindowPlacement(Point defaultOrigin, Size defaultSize);

// Writes the window's normal rectangle (physical pixels) and whether it is
// maximised. Writes nothing when the placement cannot be read or fails the
// validity test; registry failures are silent. Main thread.
void SaveWindowPlacement(HWND hwnd);

}  // namespace orvel::host
