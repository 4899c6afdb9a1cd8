#pragma once

#include <optional>
#include <string>

namespace orvel::links {

// Where the first instance of this user listens for later starts, and the
// lock file that decides which start is the first. One instance runs per
// user and settings folder ($XDG_CONFIG_HOME, by default ~/.config): the
// file names carry a key of that folder, so a copy started with separate
// settings (a second profile, a test) shares no state and runs on its own,
// as browsers keep one instance per profile. Both live in a private
// per-user folder: $XDG_RUNTIME_DIR/orvel when the runtime folder is the
// user's own and closed to others, else /tmp/orvel-<uid>. The folder must be
// a real directory (not a link) owned by this user with no access for group
// or others, so another user can neither connect nor take the name first.
struct InstanceEndpoint {
  std::string folder;
  std::string socketPath;
  std::string lockPath;
};

// Resolves the endpoint; with `create` the folder is made (mode 0700) when
// missing. Nothing when no safe folder exists or the socket path would not
// fit a local socket address. Any thread; touches only the file system.
std::optional<InstanceEndpoint> ResolveInstanceEndpoint(bool create);

// True when `path` is a directory (not a symbolic link) owned by this user
// with no group or other access; with `create` it is made first when
// missing, and a folder of this user's with wider access is narrowed.
bool EnsurePrivateFolder(const std::string& path, bool create);

}  // namespace orvel::links
