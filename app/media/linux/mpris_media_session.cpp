#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

#include "media/player_handler.h"
#include "media/linux/mpris_player_adaptor.h"
#include "media/linux/mpris_root_adaptor.h"
#include "platform/media_session.h"

namespace orvel::platform {
namespace {

// The media session on Linux desktops: the handler published as an MPRIS
// player on the session bus. Without a session bus it presents nothing and
// the handler still serves the page.
class MprisMediaSession : public MediaSessionService {
 public:
  QCoro::Task<PlayerHandler*> init(Builder builder, const AudioServiceConfig&) override {
    m_handler = builder();
    publish();
    co_return m_handler.get();
  }

 private:
  void publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no desktop session: nothing to show
    m_exported = std::make_unique<QObject>();
    new MprisRootAdaptor(m_exported.get());
    new MprisPlayerAdaptor(m_exported.get(), m_handler.get());
    if (!bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), m_exported.get())) {
      m_exported.reset();
      return;
    }
    // One player per program; a second process (a test beside the product)
    // takes a name of its own, as the MPRIS convention allows.
    if (!bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.orvel")) &&
        !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.orvel.instance%1")
                                 .arg(QCoreApplication::applicationPid()))) {
      bus.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
      m_exported.reset();
    }
  }

  std::unique_ptr<PlayerHandler> m_handler;
  std::unique_ptr<QObject> m_exported;
};

}  // namespace

MediaSessionService& MediaSessionService::instance() {
  static MprisMediaSession session;
  return session;
}

}  // namespace orvel::platform
