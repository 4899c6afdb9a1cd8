// App-link resolution: whatever the link and the site's web address, a
// target is a valid address on the site (same scheme, host and effective
// port), also once it is written out and read back as the browser will, and
// a link of the site itself is its own target.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QUrl>

#include "fuzz_check.h"
#include "links/app_link_target.h"

namespace {

int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http")) return url.port(80);
  if (scheme == QLatin1String("https")) return url.port(443);
  return url.port();
}

bool onSite(const QUrl& url, const QUrl& site) {
  return url.isValid() && url.scheme().toLower() == site.scheme().toLower() &&
         url.host().toLower() == site.host().toLower() && effectivePort(url) == effectivePort(site);
}

const char* const kSites[] = {
    "https://app.example.com",
    "https://app.example.com/",
    "https://App.Example.com:443/learn/",
    "http://localhost:8080/base",
    "https://app.example.com/a%20b?x=1#top",
    "http://[::1]:9000/",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // One of the sites above, or now and then any address as the site.
  const size_t pick = input.ConsumeIntegralInRange<size_t>(0, std::size(kSites));
  const std::string siteText = pick < std::size(kSites) ? kSites[pick] : input.ConsumeRandomLengthString(64);
  const QUrl site(QString::fromUtf8(siteText.data(), static_cast<qsizetype>(siteText.size())));
  const std::string text = input.ConsumeRemainingBytesAsString();
  const QUrl link(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));

  const auto target = orvel::resolveAppLinkTarget(site, link);
  if (!site.isValid()) {
    FUZZ_CHECK(!target);
    return 0;
  }
  // The configured site is a web address; the checks below hold for those.
  const QString scheme = site.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || site.host().isEmpty()) return 0;
  if (link.isValid() && onSite(link, site)) {
    FUZZ_CHECK(target && *target == link);
  }
  if (!target) return 0;
  FUZZ_CHECK(link.isValid());
  FUZZ_CHECK(onSite(*target, site));
  FUZZ_CHECK(orvel::isConfiguredAppUri(*target, site));
  const QUrl reread(target->toString(QUrl::FullyEncoded), QUrl::StrictMode);
  FUZZ_CHECK(onSite(reread, site));
  return 0;
}
