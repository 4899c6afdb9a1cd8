#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "common/serial_queue.h"
#include "common/shared_preferences.h"
#include "platform/device_information.h"
#include "platform/secure_storage.h"

namespace orvel {

// The installation's device identifier and the device's name.
//
// The identifier is "v2_" plus the SHA-256 of "orvel_app:windows:<raw>" in
// lowercase hex, where raw is the machine identifier (trimmed, lower-cased)
// or, without one, a random UUID made once. Its home is the secure storage
// under "device_id"; copies left by earlier versions (the preference
// "device_id" and the file "device_id.txt" in the application-support
// folder) are read once and removed after the secure copy was written.
//
// Thread: UI thread. Borrows its services, which must outlive it and the
// writes it starts. Every secure storage call is bounded by
// kSecureStorageLimit on the clock; a call that fails counts as a missing or
// unwritten copy. A read that runs out of time is no answer: the identifier
// found or made then serves this run only and nothing is written or removed.
//
// The identifier is returned as soon as it is known: writing it to the
// secure storage and removing the old copies go on after that, so a keyring
// that is slow or asks to be unlocked does not hold up the start. Calls run
// one at a time, each after the previous call's write: one run never makes
// two identifiers.
class DeviceInfo {
 public:
  static constexpr std::chrono::milliseconds kSecureStorageLimit{2000};
  static constexpr auto kApplicationId = "orvel_app";
  static constexpr auto kPlatform = "windows";
  static constexpr auto kDeviceIdKey = "device_id";
  static constexpr auto kDeviceIdFileName = "device_id.txt";

  struct Services {
    platform::DeviceInformation* deviceInformation = nullptr;
    platform::SecureStorage* secureStorage = nullptr;
    SharedPreferencesService* preferences = nullptr;
    // Empty: the application-support folder (AppDataLocation).
    QString appSupportFolder;
    // Null: the process clock, Clock::instance().
    Clock* clock = nullptr;
  };

  explicit DeviceInfo(Services services);

  // The process's instance over the platform's services.
  static DeviceInfo& instance();

  // Always a current identifier; never throws. May leave its write running.
  QCoro::Task<QString> getDeviceId();
  // Completes once no call is running, its write included.
  QCoro::Task<> settled();
  // The computer's fully qualified name (possibly empty); when the query
  // fails, the local host name, or "Unknown device".
  QCoro::Task<QString> getDeviceTitle();

  // Throws std::invalid_argument("Platform and rawIdentifier must not be
  // empty.") when the raw identifier is blank.
  static QString buildStableDeviceId(const QString& rawIdentifier);

  // The identifier file's path; creates the application-support folder.
  QCoro::Task<QString> getDeviceIdFilePath();
  // The file's whole content, untrimmed; absent when missing or unreadable.
  QCoro::Task<std::optional<QString>> readDeviceIdFromFile();
  // Deletes the file when it exists; failures are ignored.
  QCoro::Task<> deleteDeviceIdFile();

 private:
  QCoro::Task<std::optional<QString>> getPlatformDeviceIdentifier();
  struct SecureRead {
    std::optional<QString> value;
    bool timedOut = false;  // no answer within kSecureStorageLimit
  };
  QCoro::Task<SecureRead> readSecureDeviceId();
  QCoro::Task<> cacheDeviceId(QString id);
  // Caches the identifier in the background, holding the turn until done.
  void cacheInBackground(QString id, SerialQueue::Turn turn);
  QCoro::Task<std::optional<QString>> readPreferenceDeviceId();
  static bool isCurrentDeviceId(const std::optional<QString>& value);
  QString appSupportFolder() const;
  Clock& clock() const;

  Services m_services;
  SerialQueue m_calls;
};

}  // namespace orvel
