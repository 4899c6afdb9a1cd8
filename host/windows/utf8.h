// UTF-16 and UTF-8 conversions for the engine's strings, the window title
// and the native log, and the check of UTF-8 that comes from outside (links
// from later starts).
#pragma once

#include <string>
#include <string_view>

namespace orvel::host {

// Converts a terminated UTF-16 text to UTF-8. A null text, an empty text and
// a text that is not valid UTF-16 (an unpaired surrogate) all give "". Never
// fails to its caller. Any thread.
std::string ToUtf8(const wchar_t* text);

// Converts a terminated UTF-8 text to UTF-16. A null text, an empty text and
// a text that is not valid UTF-8 all give L"". Never fails to its caller.
// Any thread.
std::wstring ToUtf16(const char* text);

// True when `bytes` is well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate, nothing above U+10FFFF. Any thread.
bool IsValidUtf8(std::string_view bytes);

}  // namespace orvel::host
