#pragma once

#include <QHash>
#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace orvel {

class EnvironmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The packaged ".env" (a Qt resource, never a file beside the executable),
// loaded once during start-up. Its one key, API_SERVICE_URL, is the web
// application's address against which every same-site decision is made.
//
// Static members only. Thread: UI thread.
class EnvironmentVariables {
 public:
  EnvironmentVariables() = delete;

  static inline const QString kAppUrlKey = QStringLiteral("API_SERVICE_URL");

  // Loads the asset (":/orvel/.env" unless a test names another), replacing
  // what was loaded. Throws EnvironmentError when the asset is missing or
  // empty. A missing key only logs an error event; reading appUrl throws.
  static QCoro::Task<> verify();

  // The value of API_SERVICE_URL. Throws before a successful verify and
  // when the key is absent.
  static QString appUrl();

  static void setAssetPathForTesting(const QString& path);
  static void resetForTesting();
};

}  // namespace orvel
