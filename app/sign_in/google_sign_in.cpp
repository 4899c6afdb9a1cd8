/*
 * Runs a Google authorization-code sign-in whose redirect lands on a loopback HTTP server.
 * withLoopbackRedirectUri first starts the server, then rewrites the sign-in query with scope,
 * client, state, redirect and a fresh PKCE challenge, and remembers the expected state and
 * verifier. The server's handler spawns handleLoopbackOAuthCallback, which runs completeSignIn.
 * There, a matching state yields an ID token, taken from the callback or exchanged for the code,
 * and then the application's verification address is opened. m_generation and the shared m_alive
 * flag keep a superseded start or a destroyed object from acting on late events.
 */
#include "sign_in/google_sign_in.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <stdexcept>

#include "common/async.h"
#include "common/promise.h"
#include "launch/webview_query_parameters.h"

namespace orvel {
namespace {

using Pairs = QList<QPair<QString, QString>>;

// Plus signs become spaces before percent-decoding, so "a+b%2B" becomes "a b+"; decoding first
// would turn the literal plus into a space too.
QString formDecode(QString text) {
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QUrl::fromPercentEncoding(text.toUtf8());
}

// A form-encoded query string as name/value pairs, one per name: a
// repeated name keeps its first place and takes its last value.
Pairs parseQuery(const QString& query) {
  Pairs pairs;
  for (const QString& piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    const QString name = formDecode(eq < 0 ? piece : piece.left(eq));
    const QString value = eq < 0 ? QString() : formDecode(piece.mid(eq + 1));
    // A linear search per piece keeps the first position of a name, so "a=1&b=2&a=3" gives a=3
    // followed by b=2.
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    if (it != pairs.end()) {
      it->second = value;
    } else {
      pairs.append({name, value});
    }
  }
  return pairs;
}

std::optional<QString> valueOf(const Pairs& pairs, const QString& name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void setValue(Pairs& pairs, const QString& name, const QString& value) {
  for (auto& pair : pairs) {
    if (pair.first == name) {
      pair.second = value;
      return;
    }
  }
  pairs.append({name, value});
}

QString encodeQuery(const Pairs& pairs) {
  QByteArray out;
  for (const auto& [name, value] : pairs) {
    if (!out.isEmpty()) out += '&';
    out += WebViewQueryParameters::formEncode(name) + '=' + WebViewQueryParameters::formEncode(value);
  }
  return QString::fromLatin1(out);
}

// URL-safe alphabet without padding: 32 random bytes give a 43-character verifier, and a 32-byte
// SHA-256 digest gives a 43-character challenge.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return bytes;
}

// The token endpoint over a fresh client that is gone when the call ends.
QCoro::Task<GoogleSignIn::HttpResponse> postForm(QUrl endpoint, QByteArray body) {
  auto manager = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(endpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  QNetworkReply* reply = manager->post(request, body);
  Promise<void> finished;
  QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.resolve(); });
  co_await finished.future();
  GoogleSignIn::HttpResponse response;
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  response.body = reply->readAll();
  const auto error = reply->error();
  const QString errorString = reply->errorString();
  reply->deleteLater();
  // Only a failure with no HTTP status throws here; an error status such as 400 comes back as a
  // response so the caller can report its body.
  if (response.status == 0 && error != QNetworkReply::NoError) {
    throw std::runtime_error(("Google token exchange could not reach the token endpoint: " + errorString)
                                 .toStdString());
  }
  co_return response;
}

}  // namespace

const QByteArray GoogleSignIn::kCallbackPage = QByteArrayLiteral(
    "<!doctype html>\n"
    "<html>\n"
    "<head><meta charset=\"utf-8\"><title>Orvel</title></head>\n"
    "<body>\n"
    "  <script>window.close();</script>\n"
    "  Authentication completed. You can close this window and return to Orvel.\n"
    "</body>\n"
    "</html>\n");

GoogleSignIn::GoogleSignIn(HomeContext& context, OpenAppUrl openAppUrl, QString deviceId)
    : m_context(context), m_openAppUrl(std::move(openAppUrl)), m_deviceId(std::move(deviceId)), m_post(&postForm) {}

// Clearing the shared flag first makes any coroutine or server callback that captured m_alive stop
// before touching this object.
GoogleSignIn::~GoogleSignIn() {
  *m_alive = false;
  close();
}

void GoogleSignIn::close() {
  if (auto server = std::exchange(m_server, nullptr)) server->close();
}

// ---- the rewritten sign-in address -------------------------------------------------

QCoro::Task<QUrl> GoogleSignIn::withLoopbackRedirectUri(QUrl signInUrl) {
  // The server starts before the query is built because its port goes into redirect_uri; starting
  // also resets the expected state and verifier, so they are stored only afterwards.
  const QString redirectUri = co_await startLoopbackOAuthCallbackServer();
  Pairs pairs = parseQuery(signInUrl.query(QUrl::FullyEncoded));
  const QString state = googleOAuthState(signInUrl);
  const QString verifier = base64Url(secureRandomBytes(32));
  const QString challenge =
      base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
  setValue(pairs, QStringLiteral("scope"), googleOAuthScopes(valueOf(pairs, QStringLiteral("scope"))));
  setValue(pairs, QStringLiteral("response_type"), QStringLiteral("code"));
  setValue(pairs, QStringLiteral("client_id"), m_context.settings.googleOAuthClientId);
  setValue(pairs, QStringLiteral("state"), state);
  setValue(pairs, QStringLiteral("redirect_uri"), redirectUri);
  setValue(pairs, QStringLiteral("code_challenge"), challenge);
  setValue(pairs, QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  m_expectedState = state;
  m_codeVerifier = verifier;
  QUrl rewritten = signInUrl;
  rewritten.setQuery(encodeQuery(pairs), QUrl::StrictMode);
  co_return rewritten;
}

QString GoogleSignIn::googleOAuthScopes(const std::optional<QString>& scope) {
  QStringList scopes;
  if (scope) {
    // Spaces split the scopes, with empty pieces and duplicates dropped, then "email" is added if
    // missing: "openid  openid profile" becomes "openid profile email", and no scope at all
    // becomes "email".
    for (const QString& piece : scope->split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (!scopes.contains(piece)) scopes << piece;
    }
  }
  if (!scopes.contains(QStringLiteral("email"))) scopes << QStringLiteral("email");
  return scopes.join(QLatin1Char(' '));
}

std::optional<QString> GoogleSignIn::stateValue(const std::optional<QString>& state) {
  // The state parameter is itself a form-encoded query, and only its security_token entry is used:
  // "security_token=abc&url=x" gives "abc", while an empty or absent state gives none.
  if (!state || state->isEmpty()) return std::nullopt;
  return valueOf(parseQuery(*state), QStringLiteral("security_token"));
}

QString GoogleSignIn::googleOAuthState(const QUrl& address) const {
  const Pairs pairs = parseQuery(address.query(QUrl::FullyEncoded));
  // The token inside an existing state comes first, then a top-level security_token, then a fresh
  // random token made from 16 bytes.
  std::optional<QString> token = stateValue(valueOf(pairs, QStringLiteral("state")));
  if (!token) token = valueOf(pairs, QStringLiteral("security_token"));
  if (!token) token = generateOAuthSecurityToken();
  // The state carries the token and the application's /auth address in a form that stateValue can
  // read the token back from.
  return encodeQuery({{QStringLiteral("security_token"), *token},
                      {QStringLiteral("url"), m_context.appUrl + QStringLiteral("/auth")}});
}

QString GoogleSignIn::generateOAuthSecurityToken() { return base64Url(secureRandomBytes(16)); }

// ---- the loopback server -------------------------------------------------------------

QCoro::Task<QString> GoogleSignIn::startLoopbackOAuthCallbackServer() {
  const int generation = ++m_generation;
  // A callback must answer the sign-in that is about to start, never an older one.
  m_expectedState.reset();
  m_codeVerifier.reset();
  close();

  // The handler reaches its own server through a weak pointer filled in after construction; a
  // strong capture would make the server hold itself alive.
  auto self = std::make_shared<std::weak_ptr<LoopbackCallbackServer>>();
  auto server = std::make_shared<LoopbackCallbackServer>(
      kCallbackPage, [this, alive = m_alive, self](LoopbackRequest request) {
        if (!*alive) return;
        if (auto current = self->lock()) spawn(handleLoopbackOAuthCallback(std::move(request), current));
      });
  *self = server;
  server->listen();

  // Cancelled when the object was destroyed, the context is no longer active, or another start
  // took a newer generation; the new server is closed before throwing.
  if (!*m_alive || !m_context.isActive() || generation != m_generation) {
    server->close();
    throw std::runtime_error("OAuth server startup was cancelled.");
  }
  m_server = server;
  co_return QStringLiteral("http://localhost:") + QString::number(server->port());
}

QCoro::Task<> GoogleSignIn::handleLoopbackOAuthCallback(LoopbackRequest request,
                                                        std::shared_ptr<LoopbackCallbackServer> server) {
  // The page was answered by the server already.
  auto alive = m_alive;
  std::exception_ptr failure;
  try {
    co_await completeSignIn(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  // The server closes whether sign-in succeeded or threw; the failure is kept and rethrown only
  // afterwards so that closing is never skipped.
  server->close();
  // The member is reset only while it still points at this server, so a newer sign-in's server
  // stays, and after destruction the member is not touched.
  if (*alive && m_server == server) m_server.reset();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> GoogleSignIn::completeSignIn(LoopbackRequest request) {
  const auto state = request.queryValue(QStringLiteral("state"));
  // A callback without the expected state, or arriving before any rewrite, is ignored without an
  // error; the caller still closes the server.
  if (!m_expectedState || state != m_expectedState) co_return;
  auto alive = m_alive;
  QString idToken = request.queryValue(QStringLiteral("id_token")).value_or(QString());
  // An ID token in the callback query is used directly; otherwise the code is exchanged, which
  // throws when the callback has neither.
  if (idToken.isEmpty()) idToken = co_await exchangeGoogleAuthCodeForIdToken(std::move(request));
  if (!*alive || !m_context.isActive()) co_return;

  QUrl verification(m_context.appUrl + QStringLiteral("/auth/google/verified"));
  verification.setQuery(encodeQuery({{QStringLiteral("id_token"), idToken},
                                     {QStringLiteral("device_id"), m_deviceId},
                                     {QStringLiteral("platform"), QStringLiteral("windows")}}),
                        QUrl::StrictMode);
  co_await m_openAppUrl(std::move(verification));
}

QCoro::Task<QString> GoogleSignIn::exchangeGoogleAuthCodeForIdToken(LoopbackRequest request) {
  const QString code = request.queryValue(QStringLiteral("code")).value_or(QString());
  if (code.isEmpty()) throw std::runtime_error("Google OAuth callback did not include code or id_token");
  Pairs form{{QStringLiteral("code"), code},
             {QStringLiteral("client_id"), m_context.settings.googleOAuthClientId},
             {QStringLiteral("redirect_uri"), QStringLiteral("http://") + request.host},
             {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}};
  if (m_codeVerifier) form.append({QStringLiteral("code_verifier"), *m_codeVerifier});
  FormPost post = m_post;  // the call outlives nothing of this object
  const HttpResponse response =
      co_await post(QUrl(m_context.settings.googleTokenEndpoint), encodeQuery(form).toLatin1());

  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(response.body);
  if (decoder.hasError()) throw std::runtime_error("Google token exchange returned a body that is not UTF-8");
  // The body is decoded before the status is checked, so an error message also carries valid text;
  // any status but 200 throws with the status and body.
  if (response.status != 200) {
    throw std::runtime_error(("Google token exchange failed: " + QString::number(response.status) + " " + text)
                                 .toStdString());
  }
  const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
  // A body that is not a JSON object, or has no string id_token, yields an empty string, which
  // throws below.
  const QString idToken = json.object().value(QStringLiteral("id_token")).toString();
  if (idToken.isEmpty()) throw std::runtime_error("Google token exchange did not return id_token");
  co_return idToken;
}

}  // namespace orvel
