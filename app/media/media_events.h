#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "platform/in_app_browser.h"

namespace orvel {

class PlayerHandler;
namespace platform {
class Permissions;
}

// The home page's side of the media session: the page's "onMediaEvent"
// calls drive the process-wide handler, and the commands that reach the
// handler come back into the page as the window event "hostAudioEvent".
// Also answers the page's permission requests.
//
// Thread: UI thread. Borrows the context and a given permissions service
// (without one it owns the platform's); owned by the home page.
class MediaEvents {
 public:
  explicit MediaEvents(HomeContext& context, platform::Permissions* permissions = nullptr);
  ~MediaEvents();

  // "onMediaEvent": the command name and, for "init" and "seek", its
  // payload. Resolves with null; throws (the page's call rejects) for a
  // command that is not a text and for "init" or "seek" without payload.
  QCoro::Task<QJsonValue> handleMediaEvent(QJsonArray arguments);

  // The command sink given to the handler: dispatches "hostAudioEvent"
  // into the page, without waiting.
  void sendCommand(const QString& command, const QJsonArray& arguments);
  static QString hostAudioEventScript(const QString& command, const QJsonArray& arguments);

  // Grants every request at once, except one for the microphone, which
  // follows the application's own microphone permission.
  QCoro::Task<std::optional<platform::PermissionResponse>> handlePermissions(platform::PermissionRequest request);

  // The page is going: no more commands to it, the session ends idle.
  void detachFromPlayer();

 private:
  void handleInit(PlayerHandler& handler, const QJsonValue& payload);

  HomeContext& m_context;
  std::unique_ptr<platform::Permissions> m_platformPermissions;
  platform::Permissions* m_permissions;
};

}  // namespace orvel
