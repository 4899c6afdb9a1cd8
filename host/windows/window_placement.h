// The main window's placement between runs, kept under
// HKCU\Software\Orvel\WindowState as five REG_DWORD values: the normal
// rectangle as GetWindowPlacement gives it (workspace coordinates, physical
// pixels) and whether the window was maximised.
#pragma once

#include <windows.h>

#include <optional>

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
  // The saved normal rectangle exactly as it was saved, for
  // SetWindowPlacement (Win32Window::SetNormalPosition); absent with the
  // defaults.
  std::optional<RECT> normalPosition = std::nullopt;
};

// A top-level window's normal rectangle in workspace coordinates (what
// GetWindowPlacement gives and SetWindowPlacement takes) is its screen
// rectangle less the offset of the work area within its monitor: a taskbar
// on the top or left edge shifts the two apart by its size. `monitor` and
// `work` are that monitor's rectangles in screen coordinates.
RECT ScreenFromWorkspace(const RECT& workspace, const RECT& monitor, const RECT& work);

// The test that guards both saving and loading: at least 400 x 300 physical
// pixels and on some monitor (`rect` in screen coordinates).
bool IsValidPlacement(const RECT& rect);

// The remembered placement: its screen rectangle scaled to logical units
// with the DPI of the monitor nearest it, and the saved rectangle itself;
// the defaults (not maximised) when the key, any edge or the validity test
// is missing. A "Maximized" without the four edges counts for nothing.
// Main thread.
InitialPlacement LoadWindowPlacement(Point defaultOrigin, Size defaultSize);

// Writes the window's normal rectangle (physical pixels) and whether it is
// maximised. Writes nothing when the placement cannot be read or fails the
// validity test; registry failures are silent. Main thread.
void SaveWindowPlacement(HWND hwnd);

}  // namespace orvel::host
