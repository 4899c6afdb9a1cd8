#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvel {

namespace platform {
class MediaSessionService;
}

// The lesson the page's player holds.
struct MediaItem {
  QString id;  // the media address
  QString title;
  std::optional<QString> album;
  std::optional<QString> artist;
  QUrl artUri;
  bool playable = true;
};

enum class MediaAction { Rewind, Play, Pause, FastForward, Stop, Seek };
enum class ProcessingState { Idle, Loading, Buffering, Ready, Completed };

struct MediaControl {
  MediaAction action;
  QString label;
  QString icon;  // the session service's standard icon for the action
  bool operator==(const MediaControl&) const = default;
};

// What the session publishes: the service's defaults unless set.
struct PlaybackState {
  QList<MediaControl> controls;
  QList<MediaAction> systemActions;
  QList<int> androidCompactActionIndices;
  ProcessingState processingState = ProcessingState::Idle;
  bool playing = false;
  int queueIndex = 0;
  double speed = 1.0;
};

// How the media session service is set up (passed once at start-up).
struct AudioServiceConfig {
  bool resumeOnClick = true;
  QString notificationChannelId;
  QString notificationChannelName;
  QString notificationIcon;
  bool showNotificationBadge = false;
  bool notificationClickStartsActivity = true;
  bool notificationOngoing = true;
  bool stopForegroundOnPause = true;
  std::chrono::seconds fastForwardInterval{15};
  std::chrono::seconds rewindInterval{15};
  bool preloadArtwork = false;

  static AudioServiceConfig product();
};

// The media session handler: holds the current media item and the
// published playback state, and echoes the commands that reach it to the
// sink of the page that attached last.
//
// Thread: UI thread. One process-wide instance (playerHandler()), owned by
// the media session service.
class PlayerHandler : public QObject {
  Q_OBJECT

 public:
  // A command name and its arguments.
  using CommandSink = std::function<void(const QString& command, const QJsonArray& arguments)>;

  explicit PlayerHandler(QObject* parent = nullptr) : QObject(parent) {}

  void setAudioPlayer(MediaItem item, CommandSink sink);
  // Stops sending commands (the page that attached is gone).
  void clearCommandSink() { m_onCommand = nullptr; }
  bool hasCommandSink() const { return static_cast<bool>(m_onCommand); }

  QCoro::Task<> play();
  QCoro::Task<> pause();
  // Publishes the stop, then ends idle.
  QCoro::Task<> stop();
  // The page's own position; the session keeps none.
  QCoro::Task<> seek(std::chrono::milliseconds position);

  bool isPlaying() const { return m_isPlaying; }
  const PlaybackState& playbackState() const { return m_playbackState; }
  const std::optional<MediaItem>& mediaItem() const { return m_mediaItem; }

 signals:
  // After every publication.
  void playbackStateChanged();
  void mediaItemChanged();

 private:
  PlaybackState transformState() const;
  void publish(PlaybackState state);
  void send(const QString& command);

  bool m_isPlaying = true;
  CommandSink m_onCommand;
  PlaybackState m_playbackState;
  std::optional<MediaItem> m_mediaItem;
};

// The process-wide handler; nullptr until initAudioService() has run.
PlayerHandler* playerHandler();

// Creates the handler, then initialises the media session service, which
// gives back the handler it built; that one becomes playerHandler(). The
// service is the platform's unless given.
QCoro::Task<> initAudioService();
QCoro::Task<> initAudioService(platform::MediaSessionService& service);

}  // namespace orvel
