#include "console_events.h"

#include <QJsonArray>
#include <QStringList>

namespace orvel::plugins::webview2 {
namespace {

// One argument of a console call (a Runtime.RemoteObject) as text.
QString argumentText(const QJsonObject& argument) {
  const QJsonValue value = argument.value(QLatin1String("value"));
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isDouble()) return QString::number(value.toDouble());
  const QString unserializable = argument.value(QLatin1String("unserializableValue")).toString();
  if (!unserializable.isEmpty()) return unserializable;
  const QString description = argument.value(QLatin1String("description")).toString();
  if (!description.isEmpty()) return description;
  if (argument.value(QLatin1String("subtype")).toString() == QLatin1String("null"))
    return QStringLiteral("null");
  return argument.value(QLatin1String("type")).toString();
}

// Where the message came from: the first frame of its stack.
void setOrigin(platform::ConsoleMessage& message, const QJsonObject& stackTrace) {
  const QJsonObject frame =
      stackTrace.value(QLatin1String("callFrames")).toArray().first().toObject();
  message.source = frame.value(QLatin1String("url")).toString();
  message.line = frame.contains(QLatin1String("lineNumber"))
                     ? frame.value(QLatin1String("lineNumber")).toInt() + 1
                     : 0;
}

}  // namespace

platform::ConsoleMessage consoleApiCalled(const QJsonObject& parameters) {
  using Level = platform::ConsoleMessage::Level;
  platform::ConsoleMessage message;
  const QString type = parameters.value(QLatin1String("type")).toString();
  if (type == QLatin1String("error") || type == QLatin1String("assert")) {
    message.level = Level::Error;
  } else if (type == QLatin1String("warning")) {
    message.level = Level::Warning;
  } else if (type == QLatin1String("debug")) {
    message.level = Level::Debug;
  } else {
    message.level = Level::Log;
  }
  QStringList parts;
  for (const QJsonValue& argument : parameters.value(QLatin1String("args")).toArray()) {
    parts << argumentText(argument.toObject());
  }
  message.message = parts.join(QLatin1Char(' '));
  setOrigin(message, parameters.value(QLatin1String("stackTrace")).toObject());
  return message;
}

platform::ConsoleMessage exceptionThrown(const QJsonObject& parameters) {
  platform::ConsoleMessage message;
  message.level = platform::ConsoleMessage::Level::Error;
  const QJsonObject details = parameters.value(QLatin1String("exceptionDetails")).toObject();
  const QString description = details.value(QLatin1String("exception"))
                                  .toObject()
                                  .value(QLatin1String("description"))
                                  .toString();
  message.message =
      description.isEmpty() ? details.value(QLatin1String("text")).toString() : description;
  message.source = details.value(QLatin1String("url")).toString();
  message.line = details.contains(QLatin1String("lineNumber"))
                     ? details.value(QLatin1String("lineNumber")).toInt() + 1
                     : 0;
  if (message.source.isEmpty())
    setOrigin(message, details.value(QLatin1String("stackTrace")).toObject());
  return message;
}

}  // namespace orvel::plugins::webview2
