/*
 * Reads the product settings from a JSON object file, copying six string members into a
 * ProductSettings and reporting through an optional flag whether the file could be read as an
 * object.
 */
#include "common/product_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvel {

ProductSettings ProductSettings::load(const QString& path, bool* ok) {
  ProductSettings settings;
  // Cleared first so every early return reports failure; it becomes true only after all members
  // were copied.
  if (ok) *ok = false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return settings;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject()) return settings;
  const QJsonObject object = document.object();
  settings.mediaHost = object.value(QStringLiteral("mediaHost")).toString();
  settings.publicWebsite = object.value(QStringLiteral("publicWebsite")).toString();
  settings.googleOAuthClientId = object.value(QStringLiteral("googleOAuthClientId")).toString();
  settings.googleAccountsHost = object.value(QStringLiteral("googleAccountsHost")).toString();
  settings.googleTokenEndpoint = object.value(QStringLiteral("googleTokenEndpoint")).toString();
  settings.youtubeAccountsHost = object.value(QStringLiteral("youtubeAccountsHost")).toString();
  if (ok) *ok = true;
  return settings;
}

}  // namespace orvel
