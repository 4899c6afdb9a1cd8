#include "platform/linux/dbus_calls.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QThread>

#include "common/promise.h"

namespace orvel::platform::dbus {

QCoro::Task<std::optional<QDBusConnection>> connect(QDBusConnection::BusType bus) {
  Promise<void> connected;
  // Qt keeps the connection process-wide: once made here, the UI thread's
  // own look-up below only finds it.
  QThread* thread = QThread::create([bus] {
    if (bus == QDBusConnection::SystemBus) {
      QDBusConnection::systemBus();
    } else {
      QDBusConnection::sessionBus();
    }
  });
  // One queued call does both: with deleteLater as a connection of its own,
  // the thread object could be deleted first, taking the queued resolve with
  // it, and the caller would wait for ever.
  QObject::connect(thread, &QThread::finished, thread, [thread, connected]() mutable {
    thread->deleteLater();
    connected.resolve();
  });
  thread->start();
  co_await connected.future();
  std::optional<QDBusConnection> result;
  QDBusConnection connection =
      bus == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
  if (connection.isConnected()) result = connection;
  co_return result;
}

QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message, int limitMs) {
  Promise<QDBusMessage> answered;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, limitMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answered, watcher]() mutable {
    answered.resolve(watcher->reply());
    watcher->deleteLater();
  });
  QDBusMessage reply = co_await answered.future();
  co_return reply;
}

QCoro::Task<std::optional<QVariant>> getProperty(QDBusConnection bus, QString service, QString path,
                                                 QString interface, QString name) {
  QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << interface << name;
  const QDBusMessage reply = co_await call(bus, get);
  std::optional<QVariant> value;
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    value = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
  }
  co_return value;
}

}  // namespace orvel::platform::dbus
