#pragma once

#include <string>
#include <vector>

namespace orvel::host {

// The entry arguments for the core: every argument after the program path,
// in order. An argument that is not valid UTF-8 becomes an empty string in
// its place, so the list keeps its length.
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
bool IsValidUtf8(const std::string& text);

}  // namespace orvel::host
