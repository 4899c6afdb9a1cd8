#include "title_bar_theme.h"

#include <dwmapi.h>

namespace orvel::host {

namespace {

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

}  // namespace

void ApplyTitleBarTheme(HWND hwnd) {
  DWORD lightTheme = 0;
  DWORD size = sizeof(lightTheme);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                   nullptr, &lightTheme, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace orvel::host
