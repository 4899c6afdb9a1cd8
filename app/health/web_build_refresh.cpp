/*
 * Compares the site's published web build with the stored one and schedules a single cache
 * refresh. checkWebVersion fetches /version.json through the injected fetch or fetchVersionFile,
 * decodes it as UTF-8 JSON and reads buildNumber with parseBuildNumber. On a first run it only
 * stores the build; a newer build sets refreshPending and pendingBuildNumber.
 * reloadAfterWebBuildRefreshWhenReady then clears caches through the watchdog, stores the build
 * and reloads under a fresh start-up timer. The alive and refreshStarted flags stop a disposed
 * page or a second caller from repeating the work.
 */
#include "health/web_build_refresh.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <cmath>
#include <stdexcept>

#include "common/async.h"
#include "common/promise.h"
#include "common/startup_diagnostics.h"

namespace orvel {
namespace {

// Parses an integer the way the service's version file may write it: white
// space around it, an optional sign, decimal or "0x" hexadecimal digits.
std::optional<qint64> parseInteger(QString text) {
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool negative = false;
  // The sign is removed before the prefix check. For example, "  -0x1F " becomes "-0x1F", then
  // "0x1F", then "1F" in base 16, giving 31 and finally -31.
  if (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) {
    negative = text.front() == QLatin1Char('-');
    text = text.mid(1);
  }
  int base = 10;
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    text = text.mid(2);
  }
  // A bare sign or a bare "0x" leaves nothing to parse and is rejected.
  if (text.isEmpty()) return std::nullopt;
  // This loop accepts only plain digits of the chosen base. "+-3" fails here because the second
  // sign remains, and so does "1 2" with its inner space.
  for (const QChar c : text) {
    const bool digit = base == 10 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : std::isxdigit(c.unicode()) && c.unicode() < 128;
    if (!digit) return std::nullopt;
  }
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, base);
  // Fails when the digits overflow qint64.
  if (!ok) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<qint64> WebBuildRefresh::parseBuildNumber(const QJsonValue& value) {
  // Strings go through parseInteger; booleans, null, arrays and objects give absent.
  if (value.isString()) return parseInteger(value.toString());
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Only whole numbers in the exact range of a double.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9007199254740992.0) {
      return std::nullopt;
    }
    return static_cast<qint64>(number);
  }
  return std::nullopt;
}

QCoro::Task<WebBuildRefresh::VersionResponse> WebBuildRefresh::fetchVersionFile(QUrl url, Clock& clock) {
  auto manager = std::make_unique<QNetworkAccessManager>();
  // A fresh manager is created for each call, and its transfer timeout is kLimit (10 s).
  manager->setTransferTimeout(static_cast<int>(kLimit.count()));
  QNetworkRequest request(url);
  request.setRawHeader("cache-control", "no-cache");
  request.setRawHeader("pragma", "no-cache");
  // The no-cache headers plus AlwaysNetwork keep both HTTP caches and Qt's cache from answering.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = manager->get(request);
  // Closed forcibly however the wait ends; the manager owns the reply.
  struct Closer {
    QNetworkReply* reply;
    ~Closer() { reply->abort(); }
  } closer{reply};

  Promise<void> headers;
  Promise<void> finished;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [headers]() mutable { headers.resolve(); });
  // Finishing also resolves headers, so a reply that fails before any metadata does not wait out
  // the limit.
  QObject::connect(reply, &QNetworkReply::finished, reply, [headers, finished]() mutable {
    headers.resolve();
    finished.resolve();
  });
  co_await withTimeout(headers.future(), kLimit, clock);
  VersionResponse response;
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Status 0 means no HTTP status yet. The code waits for the finish, and a status that is still 0
  // is a network failure thrown with Qt's error text.
  if (response.status == 0) {
    if (!reply->isFinished()) co_await withTimeout(finished.future(), kLimit, clock);
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.status == 0) throw std::runtime_error(reply->errorString().toStdString());
  }
  // Non-200 answers return with an empty body; the caller only logs their status.
  if (response.status != 200) co_return response;
  // This second wait has its own 10 s limit, so a full fetch can take up to about twice kLimit.
  if (!reply->isFinished()) co_await withTimeout(finished.future(), kLimit, clock);
  if (reply->error() != QNetworkReply::NoError) throw std::runtime_error(reply->errorString().toStdString());
  response.body = reply->readAll();
  co_return response;
}

void WebBuildRefresh::checkWebVersionInBackground() { spawn(checkWebVersion()); }

QCoro::Task<> WebBuildRefresh::checkWebVersion() {
  auto guard = alive;
  try {
    const QUrl versionUrl = QUrl(m_context.appUrl).resolved(QUrl(QStringLiteral("/version.json")));
    StartupDiagnostics::log(QStringLiteral("Starting background web version check at ") +
                            StartupDiagnostics::safeUrl(versionUrl) + QStringLiteral("."));
    // The HTTP client keeps its own limits on the process clock: it owns
    // nothing of the page and may end after the page is gone.
    // Named first: GCC 12 destroys a conditional's temporary in a co_await twice.
    QCoro::Task<VersionResponse> request = fetch ? fetch(versionUrl) : fetchVersionFile(versionUrl, Clock::instance());
    const VersionResponse response = co_await std::move(request);
    if (!*guard) co_return;
    if (response.status != 200) {
      StartupDiagnostics::log(QStringLiteral("Background web version check returned HTTP ") +
                              QString::number(response.status) + QStringLiteral("."));
      co_return;
    }
    // A stateless decoder over the whole body: any invalid byte sets hasError, and the throw lands
    // in the catch as a failed check.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError()) throw std::runtime_error("The version file is not valid UTF-8.");
    // Text that is not JSON is a failure; JSON that is not an object is
    // only not a version file.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
      throw std::runtime_error("The version file is not JSON: " + parseError.errorString().toStdString());
    }
    // A JSON array or scalar ends the check without logging.
    if (!document.isObject()) co_return;
    const auto buildNumber = parseBuildNumber(document.object().value(QLatin1String("buildNumber")));
    if (!buildNumber) {
      StartupDiagnostics::log(QStringLiteral("Background web version response has no valid build number."));
      co_return;
    }
    StartupDiagnostics::log(QStringLiteral("Background web version check received build ") +
                            QString::number(*buildNumber) + QStringLiteral("."));
    co_await preferences->init();
    if (!*guard) co_return;
    const auto stored = preferences->getValue<qint64>(QString::fromLatin1(kBuildNumberKey));
    // For example, stored 41 and received 42 mark 42 as pending. No stored value (a first run)
    // stores the received build without any refresh. An equal or higher stored build is left as it
    // is.
    if (stored && *stored < *buildNumber) {
      StartupDiagnostics::log(QStringLiteral("New web build detected; scheduling one background WebView cache refresh."));
      pendingBuildNumber = *buildNumber;
      refreshPending = true;
    } else if (!stored) {
      co_await preferences->setValue(QString::fromLatin1(kBuildNumberKey), *buildNumber);
    } else {
      StartupDiagnostics::log(QStringLiteral("Web build ") + QString::number(*buildNumber) +
                              QStringLiteral(" is already applied; no cache refresh is required."));
    }
    if (!*guard) co_return;
    // Called in every case; it returns at once unless a refresh is pending.
    co_await reloadAfterWebBuildRefreshWhenReady();
  } catch (...) {
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("Background web version check failed; WebView startup continues."),
                              std::current_exception());
    }
  }
}

QCoro::Task<bool> WebBuildRefresh::reloadAfterWebBuildRefreshWhenReady() {
  auto* controller = m_context.controller;
  if (!refreshPending || refreshStarted || m_context.disposed || controller == nullptr) co_return false;
  // Set before the first await: the three callers never start it twice.
  refreshStarted = true;
  auto guard = alive;
  try {
    co_await m_watchdog.clearWebViewCacheForNewBuild(*controller);
    if (!*guard || m_context.disposed || m_context.controller != controller) co_return false;
    // The build is stored only after the caches are cleared. A failed clearing leaves the old
    // number, so a later check finds the newer build again.
    if (pendingBuildNumber) {
      co_await preferences->setValue(QString::fromLatin1(kBuildNumberKey), *pendingBuildNumber);
      if (!*guard || m_context.controller != controller) co_return false;
    }
    refreshPending = false;
    pendingBuildNumber.reset();
    StartupDiagnostics::log(QStringLiteral("WebView cache refresh completed; reloading once."));
    // Makes the reload count as a first navigation again; the timer is armed before the reload so
    // a hanging reload still times out.
    m_watchdog.firstNavigationCompleted = false;
    m_watchdog.startWebViewStartupTimeout();
    co_await controller->reload();
    co_return true;
  } catch (...) {
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("WebView cache refresh failed; continuing without a reload."),
                              std::current_exception());
    }
  }
  co_return false;
}

}  // namespace orvel
