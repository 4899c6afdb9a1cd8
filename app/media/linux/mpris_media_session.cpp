#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/linux/dbus_calls.h"

#include "common/async.h"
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
  // The handler is built and given back at once, well inside the start-up's
  // limit for the media session; it is published on the bus in the
  // background (connecting and taking the name are bus round trips that a
  // slow bus may hold up), never blocking the UI thread.
  QCoro::Task<PlayerHandler*> init(Builder builder, const AudioServiceConfig&) override {
    m_handler = builder();
    spawn(publish());
    co_return m_handler.get();
  }

 private:
  QCoro::Task<> publish() {
    const auto bus = co_await dbus::connect(QDBusConnection::SessionBus);
    if (!bus) co_return;  // no desktop session: nothing to show
    auto exported = std::make_unique<QObject>();
    new MprisRootAdaptor(exported.get());
    new MprisPlayerAdaptor(exported.get(), m_handler.get());
    QDBusConnection connection = *bus;
    if (!connection.registerObject(kObjectPath, exported.get())) co_return;
    m_exported = std::move(exported);
    // One player per program; a second process (a test beside the product)
    // takes a name of its own, as the MPRIS convention allows.
    const QStringList names{QStringLiteral("org.mpris.MediaPlayer2.orvel"),
                            QStringLiteral("org.mpris.MediaPlayer2.orvel.instance%1")
                                .arg(QCoreApplication::applicationPid())};
    for (const auto& name : names) {
      const bool owned = co_await requestName(connection, name);
      if (owned) co_return;
    }
    connection.unregisterObject(kObjectPath);
    m_exported.reset();
  }

  static QCoro::Task<bool> requestName(QDBusConnection bus, QString name) {
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    constexpr uint kDoNotQueue = 4;
    request << name << kDoNotQueue;
    const QDBusMessage reply = co_await dbus::call(bus, request);
    constexpr uint kPrimaryOwner = 1, kAlreadyOwner = 4;
    bool owned = false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const uint answer = reply.arguments().first().toUInt();
      owned = answer == kPrimaryOwner || answer == kAlreadyOwner;
    }
    co_return owned;
  }

  const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
  std::unique_ptr<PlayerHandler> m_handler;
  std::unique_ptr<QObject> m_exported;
};

}  // namespace

MediaSessionService& MediaSessionService::instance() {
  static MprisMediaSession session;
  return session;
}

}  // namespace orvel::platform
