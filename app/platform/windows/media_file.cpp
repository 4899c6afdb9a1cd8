#include "platform/media_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace orvel::platform {

std::optional<OpenedMediaFile> openMediaFile(const QString& path) {
  const int fd = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return std::nullopt;
  struct _stati64 info {};
  if (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return std::nullopt;
  }
  return OpenedMediaFile{fd, static_cast<int64_t>(info.st_size)};
}

void closeMediaFile(int descriptor) { _close(descriptor); }

}  // namespace orvel::platform
