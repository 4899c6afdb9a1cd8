#pragma once

#include <ctime>
#include <string>

namespace orvel::host {

// The folder of the core's start-up log, which the native log shares:
// $LOCALAPPDATA when set and not blank, else $XDG_STATE_HOME (by default
// ~/.local/state), then /Orvel/logs. Empty when no base folder is known.
std::string NativeLogFolder();

// One entry: "YYYY-MM-DDTHH:MM:SS pid=<pid> <message>\r\n".
std::string NativeLogLine(const std::tm& localTime, long processId, const std::string& message);

// Appends one entry with the local time and this process's id to
// host-native.log, creating the Orvel and logs folders when missing. The
// message is UTF-8; a message that is not well-formed UTF-8 adds no line.
// Never reports failure. Main thread; needs nothing set up beforehand.
void WriteNativeLog(const std::string& message);

}  // namespace orvel::host
