/*
 * Works out where this user's first instance listens and which file decides who is first.
 * runtimeFolder accepts $XDG_RUNTIME_DIR only when it is absolute and private, otherwise
 * /tmp/orvel-<uid> is used. EnsurePrivateFolder checks, and with `create` makes or narrows, that
 * folder. profileKey hashes the settings folder so each settings folder gets its own socket and
 * lock names.
 */
#include "instance_endpoint.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvel::links {
namespace {

bool isPrivateDirectory(const struct stat& info) {
  // The 077 mask covers the group and other bits: mode 0700 passes, 0755 fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder when it is usable as the parent of ours.
std::optional<std::string> runtimeFolder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  struct stat info {};
  // lstat reports a symbolic link as a link, so a link to a directory fails here instead of being
  // followed.
  if (::lstat(value, &info) != 0 || !isPrivateDirectory(info)) return std::nullopt;
  return std::string(value);
}

// The user's settings folder, which names the profile an instance serves.
std::string configFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  // Without HOME this gives "/.config", which still hashes to a key.
  return std::string(home ? home : "") + "/.config";
}

// FNV-1a, 64 bits, as 16 hex digits: stable across builds and copies.
std::string profileKey() {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : configFolder()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  // 16 hex digits plus the terminating zero fill the 17-byte buffer exactly.
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 077) != 0) {
    // Without `create` a folder that is too open is refused, not changed. After chmod the mode is
    // read again so the final check sees the new bits.
    if (!create || ::chmod(path.c_str(), 0700) != 0) return false;
    if (::lstat(path.c_str(), &info) != 0) return false;
  }
  return isPrivateDirectory(info);
}

std::optional<InstanceEndpoint> ResolveInstanceEndpoint(bool create) {
  InstanceEndpoint endpoint;
  if (auto runtime = runtimeFolder()) {
    endpoint.folder = *runtime + "/orvel";
  } else {
    endpoint.folder = "/tmp/orvel-" + std::to_string(::getuid());
  }
  if (!EnsurePrivateFolder(endpoint.folder, create)) return std::nullopt;
  const std::string key = profileKey();
  endpoint.socketPath = endpoint.folder + "/instance-" + key + ".sock";
  endpoint.lockPath = endpoint.folder + "/instance-" + key + ".lock";
  // sun_path must hold the path and its terminating zero, hence >= rather than >.
  if (endpoint.socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return endpoint;
}

}  // namespace orvel::links
