/*
 * Merges the installation's parameters into an address's query. existingParameters decodes and
 * groups what is already there, addTo overwrites or appends the fixed names from values(), and
 * formEncode writes every name and value back in one encoding.
 */
#include "launch/webview_query_parameters.h"

#include "common/same_site.h"

namespace orvel {
namespace {

QString formDecode(QByteArray text) {
  // '+' turns into a space before percent-decoding, so an encoded plus survives: "a+b%2Bc" decodes
  // to "a b+c".
  text.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// The address's parameters, each name once in order of first appearance
// with all of its values.
QList<QPair<QString, QStringList>> existingParameters(const QUrl& address) {
  QList<QPair<QString, QStringList>> parameters;
  const QByteArray query = address.query(QUrl::FullyEncoded).toUtf8();
  for (const QByteArray& pair : query.split('&')) {
    // Empty pieces, as in "a=1&&b=2", are skipped; a piece without '=' gets an empty value.
    if (pair.isEmpty()) continue;
    const qsizetype equals = pair.indexOf('=');
    const QString name = formDecode(equals < 0 ? pair : pair.left(equals));
    const QString value = equals < 0 ? QString() : formDecode(pair.mid(equals + 1));
    auto it = std::find_if(parameters.begin(), parameters.end(),
                           [&name](const auto& entry) { return entry.first == name; });
    // Example: "x=1&y=2&x=3" groups as x with [1, 3] and then y with [2], so writing it back gives
    // "x=1&x=3&y=2".
    if (it == parameters.end()) {
      parameters.append({name, {value}});
    } else {
      it->second.append(value);
    }
  }
  return parameters;
}

}  // namespace

WebViewQueryParameters::WebViewQueryParameters(QString deviceId, QString deviceName, QString appVersion,
                                               QString deviceType, QString platform, QString osVersion)
    : m_deviceId(std::move(deviceId)),
      m_deviceName(std::move(deviceName)),
      m_appVersion(std::move(appVersion)),
      m_deviceType(std::move(deviceType)),
      m_platform(std::move(platform)),
      m_osVersion(std::move(osVersion)) {}

WebViewQueryParameters::Parameters WebViewQueryParameters::values() const {
  return {
      {QStringLiteral("app_version"), m_appVersion}, {QStringLiteral("device_id"), m_deviceId},
      {QStringLiteral("device_name"), m_deviceName}, {QStringLiteral("device_type"), m_deviceType},
      {QStringLiteral("platform"), m_platform},      {QStringLiteral("os_name"), m_platform},
      {QStringLiteral("os_version"), m_osVersion},
  };
}

QByteArray WebViewQueryParameters::formEncode(const QString& text) {
  // Unreserved characters stay; a space becomes "+" after the encoding.
  QByteArray encoded = text.toUtf8().toPercentEncoding(" ");
  // Example: "a b+c" encodes as "a+b%2Bc", the inverse of formDecode.
  encoded.replace(' ', '+');
  return encoded;
}

QUrl WebViewQueryParameters::addTo(const QUrl& address) const {
  auto parameters = existingParameters(address);
  for (const auto& added : values()) {
    const QString& name = added.first;
    auto it = std::find_if(parameters.begin(), parameters.end(),
                           [&name](const auto& entry) { return entry.first == name; });
    if (it == parameters.end()) {
      parameters.append({name, {added.second}});
    } else {
      // Every earlier value of a repeated name is dropped, and the name keeps its first position.
      it->second = QStringList{added.second};
    }
  }
  QByteArray query;
  for (const auto& [name, parameterValues] : parameters) {
    for (const QString& value : parameterValues) {
      if (!query.isEmpty()) query += '&';
      query += formEncode(name) + '=' + formEncode(value);
    }
  }
  QUrl result(address);
  // The encoded query is ASCII only, so the Latin-1 conversion loses nothing, and StrictMode takes
  // the text as already encoded.
  result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return result;
}

QUrl withWebViewQueryParameters(const QUrl& address, const QUrl& appUrl,
                                const WebViewQueryParameters& parameters) {
  if (!isConfiguredAppUri(address, appUrl)) return address;
  return parameters.addTo(address);
}

}  // namespace orvel
