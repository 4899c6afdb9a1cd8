#include "media/player_handler.h"

#include "platform/media_session.h"

namespace orvel {
namespace {

PlayerHandler* g_playerHandler = nullptr;

MediaControl control(MediaAction action, const char* label, const char* icon) {
  return {action, QString::fromLatin1(label), QString::fromLatin1(icon)};
}

}  // namespace

AudioServiceConfig AudioServiceConfig::product() {
  AudioServiceConfig config;
  config.notificationChannelId = QStringLiteral("orvel_app");
  config.notificationChannelName = QStringLiteral("Orvel Playback Channel");
  config.notificationIcon = QStringLiteral("assets/launcher/launcher.png");
  return config;
}

PlayerHandler* playerHandler() { return g_playerHandler; }

QCoro::Task<> initAudioService() { return initAudioService(platform::MediaSessionService::instance()); }

QCoro::Task<> initAudioService(platform::MediaSessionService& service) {
  // Serves media events even when the service below fails or runs late.
  static std::unique_ptr<PlayerHandler> first;
  if (!first) first = std::make_unique<PlayerHandler>();
  g_playerHandler = first.get();
  PlayerHandler* built =
      co_await service.init([] { return std::make_unique<PlayerHandler>(); }, AudioServiceConfig::product());
  if (built) g_playerHandler = built;
}

void PlayerHandler::setAudioPlayer(MediaItem item, CommandSink sink) {
  m_mediaItem = std::move(item);
  emit mediaItemChanged();
  publish(transformState());
  m_onCommand = std::move(sink);
}

QCoro::Task<> PlayerHandler::play() {
  m_isPlaying = true;
  publish(transformState());
  send(QStringLiteral("play"));
  co_return;
}

QCoro::Task<> PlayerHandler::pause() {
  m_isPlaying = false;
  publish(transformState());
  send(QStringLiteral("pause"));
  co_return;
}

QCoro::Task<> PlayerHandler::stop() {
  m_isPlaying = false;
  publish(transformState());
  send(QStringLiteral("stop"));
  // The session ends idle.
  PlaybackState idle = m_playbackState;
  idle.processingState = ProcessingState::Idle;
  publish(idle);
  co_return;
}

QCoro::Task<> PlayerHandler::seek(std::chrono::milliseconds) { co_return; }

PlaybackState PlayerHandler::transformState() const {
  PlaybackState state;
  state.controls = {
      control(MediaAction::Rewind, "Rewind", "media-seek-backward"),
      m_isPlaying ? control(MediaAction::Pause, "Pause", "media-playback-pause")
                  : control(MediaAction::Play, "Play", "media-playback-start"),
      control(MediaAction::FastForward, "Fast Forward", "media-seek-forward"),
  };
  state.systemActions = {MediaAction::Rewind, MediaAction::FastForward};
  state.androidCompactActionIndices = {0, 1, 2};
  state.processingState = ProcessingState::Ready;
  state.playing = m_isPlaying;
  state.queueIndex = 0;
  state.speed = m_isPlaying ? 1.0 : 0.0;
  return state;
}

void PlayerHandler::publish(PlaybackState state) {
  m_playbackState = std::move(state);
  emit playbackStateChanged();
}

void PlayerHandler::send(const QString& command) {
  if (auto sink = m_onCommand) sink(command, QJsonArray());
}

}  // namespace orvel
