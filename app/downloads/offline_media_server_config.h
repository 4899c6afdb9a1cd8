#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace orvel {

// Where the offline media server listens and the token a request must carry;
// published in the page as "window.__orvelOfflineMediaServerConfig".
struct OfflineMediaServerConfig {
  QUrl endpoint;  // http://127.0.0.1:<port>/orvel-offline-media
  QString token;

  // {"endpoint": <text>, "token": <text>}, in this order.
  QJsonObject toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("endpoint"), endpoint.toString());
    json.insert(QStringLiteral("token"), token);
    return json;
  }
};

}  // namespace orvel
