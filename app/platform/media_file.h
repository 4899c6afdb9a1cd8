#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvel::platform {

// A regular file opened read-only as a C runtime descriptor, for the
// loopback media server, which hands the descriptor to its HTTP server.
struct OpenedMediaFile {
  int descriptor = -1;
  int64_t size = 0;
};

// Opens `path` for reading (not inherited by child processes; binary on
// Windows). While it is open the file can still be removed, renamed or
// replaced, on Windows too (it is shared for deleting); the descriptor keeps
// reading the bytes it opened. Absent when it cannot be opened or is not a
// regular file.
// Thread: any.
std::optional<OpenedMediaFile> openMediaFile(const QString& path);

// Closes a descriptor from openMediaFile that was not handed on.
void closeMediaFile(int descriptor);

}  // namespace orvel::platform
