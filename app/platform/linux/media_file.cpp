#include "platform/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace orvel::platform {

std::optional<OpenedMediaFile> openMediaFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return OpenedMediaFile{fd, static_cast<int64_t>(info.st_size)};
}

void closeMediaFile(int descriptor) { ::close(descriptor); }

}  // namespace orvel::platform
