#include "media/player_handler.h"
#include "platform/media_session.h"

namespace orvel::platform {
namespace {

// Windows shows nothing of the session outside the program: the handler
// only serves the page.
class SilentMediaSession : public MediaSessionService {
 public:
  QCoro::Task<PlayerHandler*> init(Builder builder, const AudioServiceConfig&) override {
    m_handler = builder();
    co_return m_handler.get();
  }

 private:
  std::unique_ptr<PlayerHandler> m_handler;
};

}  // namespace

MediaSessionService& MediaSessionService::instance() {
  static SilentMediaSession session;
  return session;
}

}  // namespace orvel::platform
