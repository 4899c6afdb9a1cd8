#include "window_placement.h"

#include "orvel_engine_windows.h"

namespace orvel::host {

namespace {

constexpr wchar_t kPlacementKey[] = L"Software\\Orvel\\WindowState";
constexpr LONG kMinimumWidth = 400;
constexpr LONG kMinimumHeight = 300;

double ScaleOf(HMONITOR monitor) { return OrvelGetDpiForMonitor(monitor) / 96.0; }

bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(DWORD);
  return RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, value, &size) ==
         ERROR_SUCCESS;
}

void WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The screen rectangle of a normal rectangle in workspace coordinates, with
// the work area of the monitor nearest it (the offset is at most a
// taskbar's size, so that monitor is the window's own).
RECT ToScreen(const RECT& workspace) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromRect(&workspace, MONITOR_DEFAULTTONEAREST), &info)) {
    return workspace;
  }
  return ScreenFromWorkspace(workspace, info.rcMonitor, info.rcWork);
}

}  // namespace

RECT ScreenFromWorkspace(const RECT& workspace, const RECT& monitor, const RECT& work) {
  RECT screen = workspace;
  OffsetRect(&screen, work.left - monitor.left, work.top - monitor.top);
  return screen;
}

bool IsValidPlacement(const RECT& rect) {
  return rect.right - rect.left >= kMinimumWidth && rect.bottom - rect.top >= kMinimumHeight &&
         MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) != nullptr;
}

InitialPlacement LoadWindowPlacement(Point defaultOrigin, Size defaultSize) {
  const InitialPlacement defaults{defaultOrigin, defaultSize, false};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return defaults;
  }
  // The edges are stored as DWORDs; they are signed (a monitor left of or
  // above the primary one has negative coordinates).
  DWORD edges[4] = {};
  const wchar_t* const names[4] = {L"Left", L"Top", L"Right", L"Bottom"};
  bool rectRead = true;
  for (int i = 0; i < 4 && rectRead; ++i) rectRead = ReadDword(key, names[i], &edges[i]);
  DWORD maximized = 0;
  ReadDword(key, L"Maximized", &maximized);
  RegCloseKey(key);

  if (!rectRead) return defaults;
  const RECT saved{static_cast<LONG>(edges[0]), static_cast<LONG>(edges[1]),
                   static_cast<LONG>(edges[2]), static_cast<LONG>(edges[3])};
  // Where the window is created: on the saved rectangle's monitor, at its
  // place on the screen. SetWindowPlacement then restores the saved
  // rectangle in its own coordinates, to the pixel.
  const RECT rect = ToScreen(saved);
  if (!IsValidPlacement(rect)) return defaults;

  const double scale = ScaleOf(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
  InitialPlacement placement;
  placement.origin = {static_cast<int>(rect.left / scale), static_cast<int>(rect.top / scale)};
  placement.size = {static_cast<int>((rect.right - rect.left) / scale),
                    static_cast<int>((rect.bottom - rect.top) / scale)};
  placement.maximized = maximized == 1;
  placement.normalPosition = saved;
  return placement;
}

void SaveWindowPlacement(HWND hwnd) {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(WINDOWPLACEMENT);  // 44
  if (!GetWindowPlacement(hwnd, &placement)) return;
  const RECT& rect = placement.rcNormalPosition;
  if (!IsValidPlacement(ToScreen(rect))) return;

  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  WriteDword(key, L"Left", static_cast<DWORD>(rect.left));
  WriteDword(key, L"Top", static_cast<DWORD>(rect.top));
  WriteDword(key, L"Right", static_cast<DWORD>(rect.right));
  WriteDword(key, L"Bottom", static_cast<DWORD>(rect.bottom));
  WriteDword(key, L"Maximized", placement.showCmd == SW_SHOWMAXIMIZED ? 1 : 0);
  RegCloseKey(key);
}

}  // namespace orvel::host
