#pragma once

#include <string>

namespace orvel::host {

// The desktop entry that registers `executablePath` as the handler of the
// "orvel" scheme: Exec runs the program quoted, with the link as %u. Empty
// when the path cannot be written into an entry (a control character).
std::string DesktopEntryText(const std::string& executablePath);

// `mimeapps` (the text of a mimeapps.list, possibly empty) with
// "x-scheme-handler/orvel=orvel.desktop" under [Default Applications];
// every other line is kept as it was.
std::string WithDefaultSchemeHandler(const std::string& mimeapps);

// Writes orvel.desktop into the user's applications folder
// ($XDG_DATA_HOME/applications, by default ~/.local/share/applications) and
// makes it the default handler in $XDG_CONFIG_HOME/mimeapps.list (by
// default ~/.config). Runs on every start; a file is rewritten only when
// its content changes, so a start from a new location updates the path.
// Silent on every failure. Needs no toolkit; main thread.
void RegisterUrlScheme(const std::string& executablePath);

// The running program's absolute path (/proc/self/exe); empty when unknown.
std::string RunningExecutablePath();

}  // namespace orvel::host
