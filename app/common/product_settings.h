#pragma once

#include <QString>

namespace orvel {

// The product's settings beyond the web address: read once at start-up from
// the packaged settings file and passed to the code that needs them.
struct ProductSettings {
  // Host that offline media addresses must name ("https://<mediaHost>/...").
  QString mediaHost;
  // The service's public website, opened from the about dialog.
  QString publicWebsite;
  // The desktop Google OAuth client and the sign-in host set.
  QString googleOAuthClientId;
  QString googleAccountsHost;
  QString googleTokenEndpoint;  // an https address whose path is "/token"
  QString youtubeAccountsHost;

  // Reads a settings file (JSON object). Missing members stay empty; a file
  // that is missing or not a JSON object gives empty settings and `ok`
  // false.
  static ProductSettings load(const QString& path = QStringLiteral(":/orvel/settings.json"),
                              bool* ok = nullptr);
};

}  // namespace orvel
