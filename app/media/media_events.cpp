#include "media/media_events.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

#include "common/async.h"
#include "media/player_handler.h"
#include "platform/permissions.h"

namespace orvel {
namespace {

void printError(const QString& error) { qDebug().noquote() << QStringLiteral("Error: ") + error; }

PlayerHandler& requireHandler() {
  PlayerHandler* handler = playerHandler();
  if (handler == nullptr) throw std::runtime_error("The media session is not initialized");
  return *handler;
}

QString requiredText(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isString()) throw std::runtime_error(std::string("Media item member \"") + name + "\" must be a text");
  return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  if (!value.isString()) throw std::runtime_error(std::string("Media item member \"") + name + "\" must be a text");
  return value.toString();
}

// A JSON value as the page would write it: texts keep their characters,
// numbers their shortest decimal form.
QString textForm(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isNull() || value.isUndefined()) return QStringLiteral("null");
  const QJsonArray wrapped{value};
  const QByteArray json = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

MediaEvents::MediaEvents(HomeContext& context, platform::Permissions* permissions)
    : m_context(context),
      m_platformPermissions(permissions ? nullptr : platform::Permissions::createDefault()),
      m_permissions(permissions ? permissions : m_platformPermissions.get()) {}

MediaEvents::~MediaEvents() = default;

QCoro::Task<QJsonValue> MediaEvents::handleMediaEvent(QJsonArray arguments) {
  if (arguments.isEmpty()) co_return QJsonValue();
  if (!arguments.at(0).isString()) throw std::invalid_argument("The media event's command must be a text");
  const QString command = arguments.at(0).toString();
  const bool needsPayload = command == QLatin1String("init") || command == QLatin1String("seek");
  if (needsPayload && arguments.size() < 2) {
    throw std::invalid_argument("The media event \"" + command.toStdString() + "\" needs a payload");
  }
  try {
    if (command == QLatin1String("init")) {
      handleInit(requireHandler(), arguments.at(1));
    } else if (command == QLatin1String("play")) {
      co_await requireHandler().play();
    } else if (command == QLatin1String("pause")) {
      co_await requireHandler().pause();
    } else if (command == QLatin1String("seek")) {
      bool ok = false;
      double seconds = textForm(arguments.at(1)).trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(seconds)) seconds = 0;
      co_await requireHandler().seek(std::chrono::milliseconds(std::llround(seconds * 1000)));
    } else if (command == QLatin1String("stop")) {
      co_await requireHandler().stop();
    }
  } catch (...) {
    printError(errorText(std::current_exception()));
  }
  co_return QJsonValue();
}

void MediaEvents::handleInit(PlayerHandler& handler, const QJsonValue& payload) {
  if (!payload.isString() || payload.toString().isEmpty()) return;
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(payload.toString().toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) throw std::runtime_error(parseError.errorString().toStdString());
  if (!document.isObject()) throw std::runtime_error("The media item must be a JSON object");
  const QJsonObject object = document.object();
  MediaItem item;
  item.id = requiredText(object, "url");
  item.title = requiredText(object, "title");
  item.artist = optionalText(object, "artist");
  item.album = optionalText(object, "album");
  item.artUri = QUrl(requiredText(object, "artwork"));
  item.playable = true;
  HomeContext* context = &m_context;
  // The sink outlives neither the page nor its context: it checks the page
  // at every command, and the page clears it when it goes.
  handler.setAudioPlayer(std::move(item), [this, context](const QString& command, const QJsonArray& arguments) {
    if (context->disposed) return;
    sendCommand(command, arguments);
  });
}

QString MediaEvents::hostAudioEventScript(const QString& command, const QJsonArray& arguments) {
  QStringList items;
  for (const QJsonValue& argument : arguments) {
    const QJsonArray wrapped{argument};
    const QByteArray json = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    items << QString::fromUtf8(json.mid(1, json.size() - 2));
  }
  const QString detail = QStringLiteral("{type: '") + command + QStringLiteral("', data: [") +
                         items.join(QStringLiteral(", ")) + QStringLiteral("]}");
  return QStringLiteral("window.dispatchEvent(new CustomEvent('hostAudioEvent', { detail: ") + detail +
         QStringLiteral(" }))");
}

void MediaEvents::sendCommand(const QString& command, const QJsonArray& arguments) {
  if (m_context.disposed || m_context.controller == nullptr) return;
  const QString script = hostAudioEventScript(command, arguments);
  qDebug().noquote() << script;
  spawn([](QCoro::Task<QJsonValue> run) -> QCoro::Task<> {
    try {
      co_await std::move(run);
    } catch (...) {
      // The page may be navigating away; the event is dropped.
    }
  }(m_context.controller->evaluateJavascript(script)));
}

QCoro::Task<std::optional<platform::PermissionResponse>> MediaEvents::handlePermissions(
    platform::PermissionRequest request) {
  using platform::PermissionResponse;
  using platform::PermissionStatus;
  if (!request.resources.contains(QStringLiteral("MICROPHONE"))) co_return PermissionResponse::Grant;
  try {
    const PermissionStatus status = co_await m_permissions->microphoneStatus();
    if (status == PermissionStatus::PermanentlyDenied) {
      co_await m_permissions->openAppSettings();
      co_return PermissionResponse::Deny;
    }
    const PermissionStatus answer = co_await m_permissions->requestMicrophone();
    co_return answer == PermissionStatus::Granted ? PermissionResponse::Grant : PermissionResponse::Deny;
  } catch (...) {
    // A permissions service that fails never leaves the page waiting.
    co_return PermissionResponse::Deny;
  }
}

void MediaEvents::detachFromPlayer() {
  PlayerHandler* handler = playerHandler();
  if (handler == nullptr) return;
  handler->clearCommandSink();
  spawn(handler->stop());
}

}  // namespace orvel
