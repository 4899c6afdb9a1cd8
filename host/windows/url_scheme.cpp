#include "url_scheme.h"

#include <windows.h>

#include <string>

namespace orvel::host {

namespace {

constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\orvel";
constexpr wchar_t kCommandSubkey[] = L"shell\\open\\command";

// REG_SZ with its terminating null, as the registry expects the size.
void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

void RegisterUrlScheme() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;

  HKEY scheme = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSchemeKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &scheme, nullptr) != ERROR_SUCCESS) {
    return;
  }
  SetString(scheme, nullptr, L"URL:Orvel Protocol");
  SetString(scheme, L"URL Protocol", L"");

  HKEY command = nullptr;
  if (RegCreateKeyExW(scheme, kCommandSubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &command, nullptr) == ERROR_SUCCESS) {
    SetString(command, nullptr, L"\"" + std::wstring(path) + L"\" \"%1\"");
    RegCloseKey(command);
  }
  RegCloseKey(scheme);
}

}  // namespace orvel::host
