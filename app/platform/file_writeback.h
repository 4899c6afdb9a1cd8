#pragma once

#include <QtGlobal>

namespace orvel::platform {

// Asks the system to start writing a just-written range of a file to disk
// without waiting for it, so that a later sync of the file (QSaveFile's
// commit) waits only for what was written last. A hint: does nothing where
// the platform has no such call, and its failure is ignored.
//
// Thread: any; `descriptor` must be open for the duration of the call.
void startWriteback(int descriptor, qint64 offset, qint64 length);

}  // namespace orvel::platform
