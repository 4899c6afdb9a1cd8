// The merge of the installation's query parameters into an address: the
// result carries each of them once with its value, keeps every other
// parameter with all its values in order, changes nothing outside the
// query, and a second merge changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "fuzz_check.h"
#include "launch/webview_query_parameters.h"

namespace {

using Pairs = QList<QPair<QString, QString>>;

QString formDecode(QByteArray text) {
  text.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Every name=value pair of an address's query, in order, form-decoded.
Pairs queryPairs(const QUrl& url) {
  Pairs pairs;
  for (const QByteArray& pair : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype equals = pair.indexOf('=');
    pairs.append({formDecode(equals < 0 ? pair : pair.left(equals)),
                  equals < 0 ? QString() : formDecode(pair.mid(equals + 1))});
  }
  return pairs;
}

QString text(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRandomLengthString(24);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const QString deviceId = text(input), deviceName = text(input), appVersion = text(input),
                deviceType = text(input), platform = text(input), osVersion = text(input);
  const orvel::WebViewQueryParameters parameters(deviceId, deviceName, appVersion, deviceType, platform,
                                                 osVersion);
  const std::string addressText = input.ConsumeRemainingBytesAsString();
  const QUrl address(QString::fromUtf8(addressText.data(), static_cast<qsizetype>(addressText.size())));
  if (!address.isValid()) return 0;

  const QUrl once = parameters.addTo(address);
  FUZZ_CHECK(once.isValid());
  FUZZ_CHECK(once.adjusted(QUrl::RemoveQuery) == address.adjusted(QUrl::RemoveQuery));
  FUZZ_CHECK(parameters.addTo(once) == once);

  // Expected: the old pairs, a replaced name at its first place with the one
  // new value, the names not there before appended in their order.
  const Pairs added = parameters.values();
  const auto newValue = [&added](const QString& name) -> const QString* {
    for (const auto& [n, v] : added) {
      if (n == name) return &v;
    }
    return nullptr;
  };
  Pairs expected;
  QStringList names;
  for (const auto& [name, value] : queryPairs(address)) {
    if (const QString* replacement = newValue(name)) {
      if (!names.contains(name)) expected.append({name, *replacement});
    } else {
      // Other parameters: all values, grouped under the name's first place.
      if (names.contains(name)) {
        qsizetype last = -1;
        for (qsizetype i = 0; i < expected.size(); ++i) {
          if (expected[i].first == name) last = i;
        }
        expected.insert(last + 1, {name, value});
      } else {
        expected.append({name, value});
      }
    }
    if (!names.contains(name)) names.append(name);
  }
  for (const auto& [name, value] : added) {
    if (!names.contains(name)) {
      expected.append({name, value});
      names.append(name);
    }
  }
  FUZZ_CHECK(queryPairs(once) == expected);
  return 0;
}
