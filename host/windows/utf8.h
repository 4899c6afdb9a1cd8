// UTF-16 to UTF-8 conversion for the engine's strings and the native log.
#pragma once

#include <string>

namespace orvel::host {

// Converts a terminated UTF-16 text to UTF-8. A null text, an empty text and
// a text that is not valid UTF-16 (an unpaired surrogate) all give "". Never
// fails to its caller. Any thread.
std::string ToUtf8(const wchar_t* text);

}  // namespace orvel::host
