#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QPointer>
#include <QVariantMap>

#include "media/player_handler.h"

namespace orvel::platform {

// org.mpris.MediaPlayer2.Player over the media session handler: the
// lesson's title, artist, album and artwork, the playback status, and the
// desktop's play, pause and stop sent back to the handler (and from there
// into the page). Seeking and the track list are not offered.
//
// Thread: UI thread. Owned by the object it is exported on; borrows the
// handler, which lives for the whole process.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(double MinimumRate READ minimumRate)
  Q_PROPERTY(double MaximumRate READ maximumRate)
  Q_PROPERTY(double Volume READ volume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  MprisPlayerAdaptor(QObject* parent, PlayerHandler* handler);

  QString playbackStatus() const;
  double rate() const { return 1.0; }
  double minimumRate() const { return 1.0; }
  double maximumRate() const { return 1.0; }
  double volume() const { return 1.0; }
  qlonglong position() const { return 0; }
  QVariantMap metadata() const;
  bool canGoNext() const { return false; }
  bool canGoPrevious() const { return false; }
  bool canPlay() const;
  bool canPause() const { return canPlay(); }
  bool canSeek() const { return false; }
  bool canControl() const { return true; }

 public slots:
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next() {}
  void Previous() {}
  void Seek(qlonglong) {}
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString&) {}

 private:
  // Tells the bus which properties changed (org.freedesktop.DBus.Properties).
  void announce(const QStringList& names);

  QPointer<PlayerHandler> m_handler;
};

}  // namespace orvel::platform
