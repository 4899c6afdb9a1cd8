#include "media/linux/mpris_player_adaptor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include "common/async.h"

namespace orvel::platform {

namespace {
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// The media address as the session bus may see it: any process of the
// session reads it, so a signed query (or a fragment) stays in the core.
QString publicMediaUrl(const QString& address) {
  return QUrl(address, QUrl::TolerantMode).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* parent, PlayerHandler* handler)
    : QDBusAbstractAdaptor(parent), m_handler(handler) {
  connect(handler, &PlayerHandler::playbackStateChanged, this,
          [this] { announce({QStringLiteral("PlaybackStatus"), QStringLiteral("CanPlay"), QStringLiteral("CanPause")}); });
  connect(handler, &PlayerHandler::mediaItemChanged, this,
          [this] { announce({QStringLiteral("Metadata"), QStringLiteral("CanPlay"), QStringLiteral("CanPause")}); });
}

QString MprisPlayerAdaptor::playbackStatus() const {
  if (!m_handler) return QStringLiteral("Stopped");
  const PlaybackState& state = m_handler->playbackState();
  if (state.processingState == ProcessingState::Idle) return QStringLiteral("Stopped");
  return state.playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QVariantMap MprisPlayerAdaptor::metadata() const {
  QVariantMap map;
  if (!m_handler || !m_handler->mediaItem()) {
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
    return map;
  }
  const MediaItem& item = *m_handler->mediaItem();
  map.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/orvel/track/current"))));
  map.insert(QStringLiteral("xesam:title"), item.title);
  map.insert(QStringLiteral("xesam:url"), publicMediaUrl(item.id));
  if (item.artist) map.insert(QStringLiteral("xesam:artist"), QStringList{*item.artist});
  if (item.album) map.insert(QStringLiteral("xesam:album"), *item.album);
  if (item.artUri.isValid() && !item.artUri.isEmpty()) {
    map.insert(QStringLiteral("mpris:artUrl"), item.artUri.toString());
  }
  return map;
}

bool MprisPlayerAdaptor::canPlay() const { return m_handler && m_handler->mediaItem().has_value(); }

void MprisPlayerAdaptor::Play() {
  if (m_handler) spawn(m_handler->play());
}

void MprisPlayerAdaptor::Pause() {
  if (m_handler) spawn(m_handler->pause());
}

void MprisPlayerAdaptor::PlayPause() {
  if (!m_handler) return;
  spawn(m_handler->playbackState().playing ? m_handler->pause() : m_handler->play());
}

void MprisPlayerAdaptor::Stop() {
  if (m_handler) spawn(m_handler->stop());
}

void MprisPlayerAdaptor::announce(const QStringList& names) {
  QVariantMap changed;
  for (const QString& name : names) {
    const QByteArray utf8 = name.toUtf8();
    changed.insert(name, property(utf8.constData()));
  }
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

}  // namespace orvel::platform
