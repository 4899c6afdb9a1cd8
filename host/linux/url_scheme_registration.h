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

// `mimeapps` without the default "x-scheme-handler/orvel=orvel.desktop"
// under [Default Applications]; every other line, a default naming another
// handler too, is kept as it was.
std::string WithoutDefaultSchemeHandler(const std::string& mimeapps);

// True when `text` is a desktop entry that DesktopEntryText writes (the
// per-user registration), not one the user or a package wrote.
bool IsPerUserDesktopEntry(const std::string& text);

// True when the system-wide entry orvel.desktop, the first one found in the
// "applications" folders of $XDG_DATA_DIRS (by default /usr/local/share and
// /usr/share), runs `executablePath`: its Exec program, an absolute path or
// a name looked up in $PATH, is that very file once links are resolved. So
// it is for the installed package (Exec=orvel, /usr/bin/orvel a link to
// /usr/lib/orvel/orvel).
bool SystemEntryRunsProgram(const std::string& executablePath);

// Registers the program as the handler of "orvel:" links for this user.
//
// Installed system-wide (SystemEntryRunsProgram), the package's entry is
// the handler: it is found through the desktop's own caches, is there for
// every user and leaves with the package. The user's entry would hide it
// (same desktop id) and would stay behind, pointing at nothing, once the
// package is removed; so the host writes none then, and takes back what an
// earlier start from another place wrote (its own orvel.desktop and its
// default line in mimeapps.list).
//
// Otherwise (a build folder, an unpacked copy) it writes orvel.desktop into
// the user's applications folder ($XDG_DATA_HOME/applications, by default
// ~/.local/share/applications) and makes it the default handler in
// $XDG_CONFIG_HOME/mimeapps.list (by default ~/.config). Runs on every
// start; a file is rewritten only when its content changes, so a start from
// a new location updates the path.
//
// Silent on every failure. Needs no toolkit; main thread.
void RegisterUrlScheme(const std::string& executablePath);

// The running program's absolute path (/proc/self/exe); empty when unknown.
std::string RunningExecutablePath();

}  // namespace orvel::host
