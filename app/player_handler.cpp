#include "player_handler.h"

namespace orvel {

QCoro::Task<> initAudioService() {
  // The desktop media session needs no asynchronous set-up yet.
  co_return;
}

}  // namespace orvel
