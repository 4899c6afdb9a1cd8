// The Windows-only functions of orvel_engine_windows.h.
#include <windows.h>

#include <iostream>

#include "orvel_engine_windows.h"

extern "C" {

unsigned int OrvelGetDpiForMonitor(void* monitor) {
  // Shcore's GetDpiForMonitor (Windows 8.1 on), looked up at run time.
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto getDpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFunction>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  constexpr int kEffectiveDpi = 0;
  UINT x = 0, y = 0;
  if (monitor != nullptr && getDpi != nullptr &&
      SUCCEEDED(getDpi(static_cast<HMONITOR>(monitor), kEffectiveDpi, &x, &y)) && x != 0) {
    return x;
  }
  return 96;
}

void OrvelResyncOutputStreams(void) {
  // The engine's C++ streams follow the C streams the host has just reopened.
  std::ios::sync_with_stdio();
  std::cout.clear();
  std::cerr.clear();
}

}  // extern "C"
