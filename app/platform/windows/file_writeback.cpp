#include "platform/file_writeback.h"

namespace orvel::platform {

// Windows has no call that starts the write of a range without waiting for
// it; its cache manager writes behind on its own.
void startWriteback(int, qint64, qint64) {}

}  // namespace orvel::platform
