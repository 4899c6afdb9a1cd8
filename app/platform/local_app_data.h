#pragma once

#include <QString>

namespace orvel::platform {

// The folder that takes the place of LOCALAPPDATA when that variable is
// unset or blank: the system temporary folder on Windows, the user's state
// folder ($XDG_STATE_HOME, by default ~/.local/state) on Linux, where the
// shared /tmp would let other users read or plant the log.
QString localAppDataFallback();

// The path separator the diagnostics paths are joined with.
QChar nativePathSeparator();

}  // namespace orvel::platform
