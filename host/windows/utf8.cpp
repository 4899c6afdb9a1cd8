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

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence's length and the range of its second byte, which rules
    // out overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4); later bytes are plain continuations.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;  // a continuation byte, C0, C1 or F5 and above
    }
    if (bytes.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace orvel::host
