/*
 * Finds the installation's device identifier and the device's display name. getDeviceId takes a
 * turn on m_calls, then tries the hashed machine identifier, a current secure copy, the legacy
 * preference and file copies, and last a hashed random UUID. When the result should be kept,
 * cacheInBackground hands the identifier and the turn to a spawned write, so the caller gets the
 * value at once. cacheDeviceId writes the secure copy first and only then removes the preference
 * and file copies. getDeviceTitle falls back from the computer name to the host name.
 */
#include "launch/device_info.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QStandardPaths>
#include <QUuid>

#include <memory>
#include <stdexcept>

#include "common/async.h"

namespace orvel {

DeviceInfo::DeviceInfo(Services services) : m_services(std::move(services)) {}

DeviceInfo& DeviceInfo::instance() {
  // Function-local statics are built in order on the first call and destroyed in reverse order, so
  // both platform services outlive the instance that borrows them.
  static const auto deviceInformation = platform::DeviceInformation::createDefault();
  static const auto secureStorage = platform::SecureStorage::createDefault();
  static DeviceInfo info(Services{deviceInformation.get(), secureStorage.get(),
                                  &SharedPreferencesService::instance(), {}, nullptr});
  return info;
}

QString DeviceInfo::buildStableDeviceId(const QString& rawIdentifier) {
  // Worked example: raw " ABC " gives the material "orvel_app:windows:abc" and a result of "v2_"
  // plus 64 hex digits, 67 characters in all.
  const QString platform = QString::fromLatin1(kPlatform).trimmed().toLower();
  const QString raw = rawIdentifier.trimmed().toLower();
  if (platform.isEmpty() || raw.isEmpty()) {
    throw std::invalid_argument("Platform and rawIdentifier must not be empty.");
  }
  const QString material = QLatin1String(kApplicationId) + QLatin1Char(':') + platform + QLatin1Char(':') + raw;
  const QByteArray digest = QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("v2_") + QString::fromLatin1(digest.toHex());
}

bool DeviceInfo::isCurrentDeviceId(const std::optional<QString>& value) {
  // "v2_" alone (size 3) is rejected; any longer text with that prefix counts as current, whatever
  // follows it.
  return value && value->startsWith(QLatin1String("v2_")) && value->size() > 3;
}

QCoro::Task<QString> DeviceInfo::getDeviceId() {
  // The turn is taken before any lookup, so a second call waits here until this one and its
  // background write are done.
  auto turn = co_await m_calls.take();
  const std::optional<QString> raw = co_await getPlatformDeviceIdentifier();
  // A blank machine identifier is empty after trimming and is skipped here, so buildStableDeviceId
  // is never reached with one and cannot throw.
  if (raw && !raw->isEmpty()) {
    const QString id = buildStableDeviceId(*raw);
    cacheInBackground(id, std::move(turn));
    co_return id;
  }

  const SecureRead secure = co_await readSecureDeviceId();
  // A current secure copy returns without writing or removing anything; the turn ends with this
  // coroutine.
  if (isCurrentDeviceId(secure.value)) co_return *secure.value;
  // A secure storage that ran out of time may well hold the identity: what
  // is used instead serves this run only, and nothing is written (a write
  // queued behind the slow read would replace the stored identity for good).
  const bool mayWrite = !secure.timedOut;

  std::optional<QString> legacy = co_await readPreferenceDeviceId();
  if (!isCurrentDeviceId(legacy)) legacy = co_await readDeviceIdFromFile();
  // Identifiers of older schemes are never carried over.
  const QString id = isCurrentDeviceId(legacy)
                         ? *legacy
                         : buildStableDeviceId(QUuid::createUuid().toString(QUuid::WithoutBraces));
  // Without a write, the turn is released when this coroutine finishes.
  if (mayWrite) cacheInBackground(id, std::move(turn));
  co_return id;
}

// Holds a turn only until it is granted, so completing means every earlier call and its write have
// let go of theirs.
QCoro::Task<> DeviceInfo::settled() { auto turn = co_await m_calls.take(); }

void DeviceInfo::cacheInBackground(QString id, SerialQueue::Turn turn) {
  // The turn lives in the write's frame: the next call starts after it.
  auto write = [](DeviceInfo* self, QString value, SerialQueue::Turn) -> QCoro::Task<> {
    co_await self->cacheDeviceId(std::move(value));
  };
  spawn(write(this, std::move(id), std::move(turn)));
}

QCoro::Task<QString> DeviceInfo::getDeviceTitle() {
  try {
    // Any failure of the platform query falls through to the host name; an empty computer name is
    // still returned as it is.
    co_return co_await m_services.deviceInformation->computerName();
  } catch (...) {
  }
  const QString host = QHostInfo::localHostName();
  co_return host.isEmpty() ? QStringLiteral("Unknown device") : host;
}

QCoro::Task<std::optional<QString>> DeviceInfo::getPlatformDeviceIdentifier() {
  try {
    const std::optional<QString> raw = co_await m_services.deviceInformation->machineIdentifier();
    if (raw) co_return raw->trimmed();
  } catch (...) {
  }
  co_return std::nullopt;
}

QCoro::Task<DeviceInfo::SecureRead> DeviceInfo::readSecureDeviceId() {
  SecureRead read;
  try {
    // Only TimeoutError sets timedOut; other failures leave both fields at their defaults, so
    // getDeviceId still treats the run as free to write.
    read.value = co_await withTimeout(m_services.secureStorage->read(QLatin1String(kDeviceIdKey)),
                                      kSecureStorageLimit, clock());
  } catch (const TimeoutError&) {
    read.timedOut = true;
  } catch (...) {
    // A failed read counts as no secure copy.
  }
  co_return read;
}

QCoro::Task<std::optional<QString>> DeviceInfo::readPreferenceDeviceId() {
  try {
    co_await m_services.preferences->init();
    co_return m_services.preferences->getValue<QString>(QLatin1String(kDeviceIdKey));
  } catch (...) {
    // A value of another kind counts as no copy.
    co_return std::nullopt;
  }
}

QCoro::Task<> DeviceInfo::cacheDeviceId(QString id) {
  try {
    co_await withTimeout(m_services.secureStorage->write(QLatin1String(kDeviceIdKey), id),
                         kSecureStorageLimit, clock());
  } catch (...) {
    // Without a secure copy the old copies stay, so a later run can still
    // migrate them.
    co_return;
  }
  try {
    // A failed preference removal does not stop the file deletion below.
    co_await m_services.preferences->removeValue(QLatin1String(kDeviceIdKey));
  } catch (...) {
  }
  co_await deleteDeviceIdFile();
}

QCoro::Task<QString> DeviceInfo::getDeviceIdFilePath() {
  const QString folder = appSupportFolder();
  // The folder is created even when the path is only used for reading or deleting.
  QDir().mkpath(folder);
  co_return folder + QLatin1Char('/') + QLatin1String(kDeviceIdFileName);
}

QCoro::Task<std::optional<QString>> DeviceInfo::readDeviceIdFromFile() {
  QFile file(co_await getDeviceIdFilePath());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return std::nullopt;
  const QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError) co_return std::nullopt;
  co_return QString::fromUtf8(content);
}

QCoro::Task<> DeviceInfo::deleteDeviceIdFile() {
  QFile file(co_await getDeviceIdFilePath());
  if (file.exists()) file.remove();
}

QString DeviceInfo::appSupportFolder() const {
  if (!m_services.appSupportFolder.isEmpty()) return m_services.appSupportFolder;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Clock& DeviceInfo::clock() const { return m_services.clock ? *m_services.clock : Clock::instance(); }

}  // namespace orvel
