#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <optional>

#include <qcoro/qcorotask.h>

// D-Bus without blocking the UI thread. Connecting to a bus (its socket and
// the Hello call) and every method call happen while the caller waits
// asynchronously, so a slow or stuck bus never freezes the window.
//
// Thread: UI thread (the connection is made on a short-lived thread of its
// own, which is left to finish by itself when the caller has moved on).
namespace orvel::platform::dbus {

// Default time limit of one method call.
constexpr int kCallLimitMs = 3000;

// The bus's connection once it is made; absent when there is no such bus.
QCoro::Task<std::optional<QDBusConnection>> connect(QDBusConnection::BusType bus);

// Sends `message` and waits for its reply (an error reply after
// `limitMs`); never blocks.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message, int limitMs = kCallLimitMs);

// org.freedesktop.DBus.Properties.Get; absent on any error.
QCoro::Task<std::optional<QVariant>> getProperty(QDBusConnection bus, QString service, QString path,
                                                 QString interface, QString name);

}  // namespace orvel::platform::dbus
