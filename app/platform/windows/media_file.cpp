#include "platform/media_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace orvel::platform {

std::optional<OpenedMediaFile> openMediaFile(const QString& path) {
  // Shared for reading, writing and deleting, as a file open on POSIX is:
  // while a lesson streams, removing it, replacing it with a new download
  // and moving it into the layout all go on. The handle is not inherited.
  const HANDLE handle =
      CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  // The descriptor owns the handle from here on.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return std::nullopt;
  }
  struct _stati64 info {};
  if (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return std::nullopt;
  }
  return OpenedMediaFile{fd, static_cast<int64_t>(info.st_size)};
}

void closeMediaFile(int descriptor) { _close(descriptor); }

}  // namespace orvel::platform
