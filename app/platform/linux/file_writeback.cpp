#include "platform/file_writeback.h"

#include <fcntl.h>

namespace orvel::platform {

void startWriteback(int descriptor, qint64 offset, qint64 length) {
  if (descriptor < 0 || offset < 0 || length <= 0) return;
  (void)::sync_file_range(descriptor, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace orvel::platform
