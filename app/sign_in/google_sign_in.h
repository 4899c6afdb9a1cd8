#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "sign_in/loopback_callback_server.h"

namespace orvel {


// Google sign-in through the user's default browser: the sign-in address
// is rewritten as an authorization-code request of the desktop OAuth client
// (with PKCE) whose redirect is a one-shot loopback server; its callback
// yields the ID token, and the web application's verification address is
// opened in the web view.
//
// Secrets (ID token, code, state, security token, code verifier) never
// reach a log. Thread: UI thread; the loopback server's own thread only
// answers the fixed page. Owned by the home page; close() runs at disposal.
class GoogleSignIn {
 public:
  struct HttpResponse {
    int status = 0;
    QByteArray body;
  };
  // POSTs a form body to the token endpoint. Throws on a network failure.
  using FormPost = std::function<QCoro::Task<HttpResponse>(QUrl endpoint, QByteArray body)>;

  // The page the default browser shows after the redirect: eight lines.
  static const QByteArray kCallbackPage;

  // Opens an address of the site in the web view (the deep links' one way in).
  using OpenAppUrl = std::function<QCoro::Task<>(QUrl address)>;

  GoogleSignIn(HomeContext& context, OpenAppUrl openAppUrl, QString deviceId);
  ~GoogleSignIn();

  // Replaces the token endpoint client (tests).
  void setFormPost(FormPost post) { m_post = std::move(post); }

  // Starts the sign-in server and returns the rewritten sign-in address.
  QCoro::Task<QUrl> withLoopbackRedirectUri(QUrl signInUrl);
  // Replaces any earlier sign-in server; returns "http://localhost:<port>".
  // Fails with "OAuth server startup was cancelled." when the page went away
  // or another start overtook this one.
  QCoro::Task<QString> startLoopbackOAuthCallbackServer();
  // One request to `server`: checks the state, obtains the ID token, opens
  // the verification address; closes `server` in every case.
  QCoro::Task<> handleLoopbackOAuthCallback(LoopbackRequest request,
                                            std::shared_ptr<LoopbackCallbackServer> server);
  QCoro::Task<QString> exchangeGoogleAuthCodeForIdToken(LoopbackRequest request);

  static QString googleOAuthScopes(const std::optional<QString>& scope);
  QString googleOAuthState(const QUrl& address) const;
  static std::optional<QString> stateValue(const std::optional<QString>& state);
  static QString generateOAuthSecurityToken();

  // Closes the sign-in server forcibly (disposal).
  void close();

  LoopbackCallbackServer* server() const { return m_server.get(); }
  std::optional<QString> expectedState() const { return m_expectedState; }
  int generation() const { return m_generation; }

 private:
  QCoro::Task<> completeSignIn(LoopbackRequest request);

  HomeContext& m_context;
  OpenAppUrl m_openAppUrl;
  const QString m_deviceId;
  FormPost m_post;
  std::shared_ptr<LoopbackCallbackServer> m_server;
  int m_generation = 0;
  std::optional<QString> m_expectedState;
  std::optional<QString> m_codeVerifier;  // PKCE, one per sign-in
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace orvel
