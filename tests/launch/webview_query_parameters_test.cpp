// The web address's query parameters: order, merging with existing ones,
// form encoding, the same-site test and idempotence.
#include <gtest/gtest.h>

#include <QUrl>

#include "launch/webview_query_parameters.h"
#include "links/app_link_target.h"

using orvel::WebViewQueryParameters;

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The configured site: only an address with the same scheme, host and effective port gets the
// parameters, as the unchanged cases below show.
const QUrl kAppUrl("https://app.example.com/");

// The identity is fixed and only the device name varies, so the encoding test can put any text
// into device_name.
WebViewQueryParameters parameters(const QString& deviceName = "desk") {
  return WebViewQueryParameters("v2_abc", deviceName, "3.1.40", "desktop", "windows", "Debian 12");
}

// The seven parameters as added to an address that has no query, in their fixed order; the space
// in "Debian 12" becomes "+" under form encoding.
const QString kAdded =
    "app_version=3.1.40&device_id=v2_abc&device_name=desk&device_type=desktop&platform=windows"
    "&os_name=windows&os_version=Debian+12";

// Returns the fully encoded form, so the comparisons see the exact percent and plus encoding.
QString applied(const QString& address, const WebViewQueryParameters& p = parameters()) {
  return QString::fromUtf8(orvel::withWebViewQueryParameters(QUrl(address), kAppUrl, p).toEncoded());
}

struct AddressCase {
  const char* name;
  QString address;
  QString expected;
};

// In the second case every old device_id is removed and the new value stands where the last one
// stood (a, a, device_id, b); the other names keep their order and their repeats. In the third
// case "%20" is written again as "+" and the bare "flag" becomes "flag=".
const AddressCase kAddressCases[] = {
    {"no query: all seven in order, path and fragment kept", "https://app.example.com/learn/1#top",
     "https://app.example.com/learn/1?" + kAdded + "#top"},
    {"existing device_id keeps its place, repeated values kept",
     "https://app.example.com/?a=1&device_id=old&a=2&device_id=older&b=x+y",
     "https://app.example.com/?a=1&a=2&device_id=v2_abc&b=x+y&app_version=3.1.40&device_name=desk"
     "&device_type=desktop&platform=windows&os_name=windows&os_version=Debian+12"},
    {"existing values are re-encoded in the same form", "https://app.example.com/?q=%D8%A7%20b&flag",
     "https://app.example.com/?q=%D8%A7+b&flag=&" + kAdded},
    {"scheme and host ignore letter case, an explicit default port stays", "HTTPS://App.Example.COM:443/p",
     "https://app.example.com:443/p?" + kAdded},
    {"another site is unchanged", "https://other.example.com/p?x=1", "https://other.example.com/p?x=1"},
    {"the same host on another port is unchanged", "https://app.example.com:8443/p",
     "https://app.example.com:8443/p"},
    {"another scheme is unchanged", "http://app.example.com/p", "http://app.example.com/p"},
};

// Gives failure output a readable case name, since the instantiation names the tests only by
// index.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class QueryParameterAddresses : public ::testing::TestWithParam<AddressCase> {};

// Applying the parameters to the result a second time must change nothing: existing parameters are
// replaced, not added again.
TEST_P(QueryParameterAddresses, AppliedOnceAndIdempotent) {
  const AddressCase& c = GetParam();
  const QString once = applied(c.address);
  EXPECT_EQ(once, c.expected);
  EXPECT_EQ(applied(once), once);
}

// Names by index because the case names hold spaces and punctuation, which gtest parameter names
// cannot contain.
INSTANTIATE_TEST_SUITE_P(Cases, QueryParameterAddresses, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(QueryParameters, ValuesInTheirOrder) {
  const auto values = parameters().values();
  QStringList names;
  for (const auto& [name, value] : values) names << name;
  EXPECT_EQ(names, (QStringList{"app_version", "device_id", "device_name", "device_type", "platform",
                                "os_name", "os_version"}));
  // values()[5] is os_name, which here has the same value as platform.
  EXPECT_EQ(values[5].second, "windows");
}

// ASCII letters, digits and "-._~" stay as they are and a space becomes "+". Every other byte of
// the UTF-8 text is percent-encoded, including "*'()!".
TEST(QueryParameters, FormEncodesNamesAndValues) {
  struct Case {
    QString text;
    QByteArray encoded;
  } cases[] = {
      {QString::fromUtf8("کامپیوتر من"), "%DA%A9%D8%A7%D9%85%D9%BE%DB%8C%D9%88%D8%AA%D8%B1+%D9%85%D9%86"},
      {"a&b=c+d #?/", "a%26b%3Dc%2Bd+%23%3F%2F"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"*'()!%", "%2A%27%28%29%21%25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebViewQueryParameters::formEncode(c.text), c.encoded) << c.text.toStdString();
    const QString address = applied("https://app.example.com/", parameters(c.text));
    // The trailing "&" checks that device_name is followed by another parameter, so the whole
    // encoded value lies between separators.
    EXPECT_TRUE(address.contains("&device_name=" + QString::fromLatin1(c.encoded) + "&"))
        << address.toStdString();
    // Idempotence holds even when the value contains "&", "=" or "+", so existing encoded values
    // are parsed back exactly.
    EXPECT_EQ(applied(address, parameters(c.text)), address);
  }
}

// An explicit default port (80 for http, 443 for https) counts as no port. The path of the
// configured address is ignored. The host must match as a whole, not as a prefix and not inside
// the path.
TEST(ConfiguredAppUri, SameSchemeHostAndPortWithDefaults) {
  struct Case {
    QString uri;
    QString app;
    bool same;
  } cases[] = {
      {"https://app.example.com/x", "https://app.example.com", true},
      {"https://APP.example.com:443/", "https://app.example.com", true},
      {"http://app.example.com:80/", "HTTP://app.example.com", true},
      {"http://localhost:8080/", "http://localhost:8080/app", true},
      {"http://localhost/", "http://localhost:8080", false},
      {"https://app.example.com:80/", "https://app.example.com", false},
      {"http://app.example.com/", "https://app.example.com", false},
      {"https://evil.example.com/app.example.com", "https://app.example.com", false},
      {"https://app.example.com.evil.com/", "https://app.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvel::isConfiguredAppUri(QUrl(c.uri), QUrl(c.app)), c.same)
        << c.uri.toStdString() << " vs " << c.app.toStdString();
  }
}

}  // namespace
