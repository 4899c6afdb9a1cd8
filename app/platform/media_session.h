#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace orvel {
class PlayerHandler;
struct AudioServiceConfig;
}  // namespace orvel

namespace orvel::platform {

// The system's media session: presents the handler's item and state to the
// desktop (media keys, player controls) and sends the desktop's commands to
// the handler. Where the system has no such service it presents nothing.
//
// Thread: UI thread. Lives for the whole process.
class MediaSessionService {
 public:
  using Builder = std::function<std::unique_ptr<PlayerHandler>()>;

  virtual ~MediaSessionService() = default;
  // Builds the handler with `builder`, keeps it and publishes it; gives it
  // back. Never fails for want of a system service.
  virtual QCoro::Task<PlayerHandler*> init(Builder builder, const AudioServiceConfig& config) = 0;

  // The platform's service, created at first use.
  static MediaSessionService& instance();
};

}  // namespace orvel::platform
