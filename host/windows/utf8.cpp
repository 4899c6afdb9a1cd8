#include "utf8.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace orvel::host {

std::string ToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // Size query over the whole text with its terminator; WC_ERR_INVALID_CHARS
  // makes an unpaired surrogate a failure instead of a silent U+FFFD.
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed == 0) return {};
  const int length = needed - 1;
  if (length == 0) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  const int converted =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                          utf8.data(), length, nullptr, nullptr);
  if (converted == 0) return {};
  return utf8;
}

std::wstring ToUtf16(const char* text) {
  if (text == nullptr) return {};
  const int length = static_cast<int>(strlen(text));
  if (length == 0) return {};
  // MB_ERR_INVALID_CHARS: invalid UTF-8 fails instead of becoming U+FFFD.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring utf16(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, utf16.data(), needed) == 0)
    return {};
  return utf16;
}

}  // namespace orvel::host
