/*
 * Loads key/value pairs from a packaged dotenv resource into one process-wide DotEnv record and
 * serves the application address from it. verify clears and refills the record, setting loaded
 * only after parsing, and appUrl refuses to answer until then. The test hooks change or restore
 * the resource path on the same record.
 */
#include "startup/environment_variables.h"

#include <QFile>

#include "common/logger.h"
#include "startup/dotenv.h"

namespace orvel {
namespace {

struct DotEnv {
  QHash<QString, QString> values;
  bool loaded = false;
  QString assetPath = QStringLiteral(":/orvel/.env");
};

DotEnv& dotEnv() {
  // A function-local static is created on first use, so the record does not depend on the
  // initialisation order of other globals.
  static DotEnv env;
  return env;
}

const QStringList kRequiredKeys = {EnvironmentVariables::kAppUrlKey};

}  // namespace

QCoro::Task<> EnvironmentVariables::verify() {
  auto& env = dotEnv();
  // Cleared before reading, so a failed verify leaves loaded false and appUrl throws instead of
  // returning stale values.
  env.values.clear();
  env.loaded = false;
  QFile asset(env.assetPath);
  if (!asset.exists() || !asset.open(QIODevice::ReadOnly)) {
    throw EnvironmentError("The environment file \".env\" was not found.");
  }
  const QString text = QString::fromUtf8(asset.readAll());
  if (text.isEmpty()) throw EnvironmentError("The environment file \".env\" is empty.");
  for (const auto& [key, value] : parseDotEnv(text)) env.values.insert(key, value);
  env.loaded = true;

  QStringList missing;
  for (const auto& key : kRequiredKeys) {
    // A key present with an empty value counts as missing here, while appUrl returns that empty
    // value without throwing.
    if (env.values.value(key).isEmpty()) missing << key;
  }
  if (missing.isEmpty()) {
    logger().i(QStringLiteral("Environment variables verified."));
  } else {
    logger().e(QStringLiteral("Missing environment variables: ") + missing.join(QStringLiteral(", ")));
  }
  co_return;
}

QString EnvironmentVariables::appUrl() {
  const auto& env = dotEnv();
  if (!env.loaded) throw EnvironmentError("The environment configuration is not initialized.");
  auto it = env.values.constFind(kAppUrlKey);
  if (it == env.values.cend()) {
    throw EnvironmentError("The environment variable API_SERVICE_URL is not defined.");
  }
  return *it;
}

void EnvironmentVariables::setAssetPathForTesting(const QString& path) { dotEnv().assetPath = path; }

void EnvironmentVariables::resetForTesting() {
  auto& env = dotEnv();
  env.values.clear();
  env.loaded = false;
  env.assetPath = QStringLiteral(":/orvel/.env");
}

}  // namespace orvel
