/*
 * Builds and appends the host's native log entries. NativeLogFolder picks a base folder from the
 * environment. WriteNativeLog creates each missing folder level, opens host-native.log for
 * appending, formats one line through NativeLogLine and writes it in a single call. No descriptor
 * or other state is kept between calls.
 */
#include "native_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "command_line_arguments.h"

namespace orvel::host {
namespace {

// True for null, for an empty string, and for a string made only of spaces, tabs, CR and LF.
bool isBlank(const char* value) {
  if (value == nullptr) return true;
  for (const char* c = value; *c; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  }
  return true;
}

}  // namespace

std::string NativeLogFolder() {
  std::string base;
  if (const char* local = std::getenv("LOCALAPPDATA"); !isBlank(local)) {
    base = local;
  } else if (const char* state = std::getenv("XDG_STATE_HOME"); !isBlank(state) && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); !isBlank(home)) {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/Orvel/logs";
}

std::string NativeLogLine(const std::tm& localTime, long processId, const std::string& message) {
  char prefix[100];
  // tm_year counts years from 1900 and tm_mon starts at 0, hence the two offsets.
  std::snprintf(prefix, sizeof(prefix), "%04d-%02d-%02dT%02d:%02d:%02d pid=%ld ", localTime.tm_year + 1900,
                localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                localTime.tm_sec, processId);
  return prefix + message + "\r\n";
}

void WriteNativeLog(const std::string& message) {
  if (!IsValidUtf8(message)) return;
  const std::string logs = NativeLogFolder();
  if (logs.empty()) return;
  // Every missing level, as the core does for its start-up log (a fresh
  // account has no ~/.local/state yet). Results are not examined.
  for (std::size_t slash = logs.find('/', 1); slash != std::string::npos; slash = logs.find('/', slash + 1)) {
    ::mkdir(logs.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(logs.c_str(), 0777);
  // O_APPEND puts each write at the end of the file even when another process is appending too;
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  const int fd = ::open((logs + "/host-native.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string line = NativeLogLine(local, static_cast<long>(::getpid()), message);
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace orvel::host
