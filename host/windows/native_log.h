// The host's own append-only log, host-native.log, beside the core's
// start-up log under %LOCALAPPDATA%\Orvel\logs.
#pragma once

namespace orvel::host {

// Appends one line "YYYY-MM-DDThh:mm:ss pid=N <message>\r\n" as UTF-8.
// Opens, appends once and closes on every call; shares the file for reading
// and writing so a second process never blocks it. Drops the line silently
// when LOCALAPPDATA is unset or longer than the 260-character buffer, when the
// folders or the file cannot be made, or when the line is not valid UTF-16.
// Main thread; needs nothing set up beforehand.
void WriteNativeLog(const wchar_t* message);

}  // namespace orvel::host
