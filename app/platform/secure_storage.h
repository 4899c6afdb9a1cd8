#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvel::platform {

// The platform's per-user secure storage (Secret Service on Linux, Credential
// Manager on Windows): text values under the product's service name.
//
// Every operation throws std::runtime_error when the store fails or cannot be
// reached; an adapter never keeps values anywhere else in their place.
// Operations have no time limit of their own: callers bound them.
// Thread: UI thread.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;

  // The value under `key`; absent when there is none.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // Removing a key that does not exist succeeds.
  virtual QCoro::Task<> remove(QString key) = 0;

  // The platform's store, chosen by the build.
  static std::unique_ptr<SecureStorage> createDefault();
};

}  // namespace orvel::platform
