#pragma once

#include <qcoro/qcorotask.h>

namespace orvel {

// Starts the media session that mirrors the page's player. Completes when
// the session is ready.
QCoro::Task<> initAudioService();

}  // namespace orvel
