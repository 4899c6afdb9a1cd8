#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace orvel {

// The query parameters that tell the web application which installation it
// runs in, and how they are put on an address.
class WebViewQueryParameters {
 public:
  using Parameters = QList<QPair<QString, QString>>;

  WebViewQueryParameters(QString deviceId, QString deviceName, QString appVersion, QString deviceType,
                         QString platform, QString osVersion);

  // "app_version", "device_id", "device_name", "device_type", "platform",
  // "os_name" (the platform again) and "os_version", in this order.
  Parameters values() const;

  // The address with its existing parameters (every value of a repeated one,
  // grouped in order of first appearance) merged with values(): an existing
  // parameter keeps its place and takes the single new value, a new one is
  // appended. The query is form-encoded (UTF-8, unreserved characters as
  // they are, space as "+", everything else percent-encoded). Idempotent.
  QUrl addTo(const QUrl& address) const;

  // Form encoding of one query name or value.
  static QByteArray formEncode(const QString& text);

 private:
  QString m_deviceId;
  QString m_deviceName;
  QString m_appVersion;
  QString m_deviceType;
  QString m_platform;
  QString m_osVersion;
};

// The address with the parameters when it belongs to the web application at
// `appUrl` (isConfiguredAppUri), otherwise the address unchanged.
QUrl withWebViewQueryParameters(const QUrl& address, const QUrl& appUrl,
                                const WebViewQueryParameters& parameters);

}  // namespace orvel
