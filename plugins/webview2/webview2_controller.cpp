#include "webview2_controller.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <shlwapi.h>

#include <stdexcept>

#include "com_handler.h"
#include "common/promise.h"
#include "completion.h"
#include "hresult_error.h"
#include "wide_string.h"

namespace orvel::plugins::webview2 {
namespace {

// The top-level document's address; empty while the web view still shows
// the blank page it starts with, before a document of its own committed
// (WebView2's Source is "about:blank" then, "ICoreWebView2": get_Source).
QString documentSource(const BrowserSession& session) {
  const QString source = readString(session.webView.get(), &ICoreWebView2::get_Source);
  return source == QLatin1String("about:blank") ? QString() : source;
}

}  // namespace

std::shared_ptr<BrowserSession> WebView2Controller::session() const {
  auto session = m_session.lock();
  if (!session || session->closed || !session->webView)
    std::rethrow_exception(browserClosedError());
  return session;
}

QUrl WebView2Controller::getUrl() const {
  auto session = m_session.lock();
  if (!session || session->closed) return {};
  return QUrl(documentSource(*session));
}

void WebView2Controller::navigate(BrowserSession& session, const platform::UrlRequest& request) {
  const QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
  // "Method can only be either "GET" or "POST"" (NavigateWithWebResourceRequest).
  if (method != "GET" && method != "POST") {
    throw std::runtime_error(QStringLiteral("WebView2 navigates only with GET or POST, not %1.")
                                 .arg(QString::fromLatin1(method))
                                 .toStdString());
  }
  if (session.gate) session.gate->allowOnce(request.url);
  const std::wstring uri = toWide(request.url.toString(QUrl::FullyEncoded));
  if (method == "GET" && request.body.isEmpty() && request.headers.isEmpty()) {
    check(session.webView->Navigate(uri.c_str()), QStringLiteral("Navigating"));
    return;
  }
  auto environment =
      session.environment.query<ICoreWebView2Environment2>(IID_ICoreWebView2Environment2);
  auto webView = session.webView.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
  if (!environment || !webView)
    throw std::runtime_error("This WebView2 runtime cannot navigate with a request.");
  ComPtr<IStream> body;
  if (!request.body.isEmpty()) {
    body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(request.body.constData()),
                          static_cast<UINT>(request.body.size())));
    if (!body) throw HResultError(QStringLiteral("Preparing the request body"), E_OUTOFMEMORY);
  }
  QString headers;
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
    // The request's headers override the runtime's "except for Cookie
    // headers": the profile's cookies go, this one would not.
    if (it.key().compare("Cookie", Qt::CaseInsensitive) == 0) continue;
    headers += QString::fromLatin1(it.key()) + QStringLiteral(": ") +
               QString::fromLatin1(it.value()) + QStringLiteral("\r\n");
  }
  ComPtr<ICoreWebView2WebResourceRequest> webRequest;
  check(environment->CreateWebResourceRequest(
            uri.c_str(), toWide(QString::fromLatin1(method)).c_str(), body.get(),
            toWide(headers).c_str(), webRequest.put()),
        QStringLiteral("Preparing the request"));
  check(webView->NavigateWithWebResourceRequest(webRequest.get()),
        QStringLiteral("Navigating with the request"));
}

QCoro::Task<> WebView2Controller::loadUrl(platform::UrlRequest request) {
  navigate(*session(), request);
  co_return;
}

QCoro::Task<> WebView2Controller::reload() {
  auto s = session();
  // Until a document of its own commits, WebView2's Reload reloads the
  // blank page it starts with ("ICoreWebView2": Reload, "the URI of current
  // top level document"): a first navigation that never got its document
  // (stopped, or never answered) is issued again instead.
  if (documentSource(*s).isEmpty() && s->loadEvents && !s->loadEvents->url().isEmpty()) {
    platform::UrlRequest request;
    request.url = s->loadEvents->url();
    navigate(*s, request);
    co_return;
  }
  check(s->webView->Reload(), QStringLiteral("Reloading"));
  co_return;
}

bool WebView2Controller::canGoBack() const {
  auto session = m_session.lock();
  if (!session || session->closed || !session->webView) return false;
  BOOL can = FALSE;
  return SUCCEEDED(session->webView->get_CanGoBack(&can)) && can;
}

QCoro::Task<> WebView2Controller::goBack() {
  check(session()->webView->GoBack(), QStringLiteral("Going back"));
  co_return;
}

QCoro::Task<> WebView2Controller::stopLoading() {
  check(session()->webView->Stop(), QStringLiteral("Stopping the navigation"));
  co_return;
}

QCoro::Task<int> WebView2Controller::getProgress() {
  auto s = session();
  co_return s->loadEvents ? s->loadEvents->progress() : 0;
}

bool WebView2Controller::isSuspended(const BrowserSession& session) {
  auto webView = session.webView.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
  BOOL suspended = FALSE;
  return webView && SUCCEEDED(webView->get_IsSuspended(&suspended)) && suspended;
}

namespace {

// TrySuspend with its answer delivered to `done` after the handler has
// returned: true when suspended.
HRESULT trySuspend(ICoreWebView2_3* webView, Promise<bool> done) {
  auto handler =
      makeHandler<ICoreWebView2TrySuspendCompletedHandler>([done](HRESULT code, BOOL suspended) {
        if (FAILED(code)) {
          rejectLater(done, std::make_exception_ptr(
                                HResultError(QStringLiteral("Suspending the web view"), code)));
        } else {
          resolveLater(done, suspended != FALSE);
        }
        return S_OK;
      });
  return webView->TrySuspend(handler.get());
}

}  // namespace

void WebView2Controller::suspendAgain(const std::shared_ptr<BrowserSession>& session) {
  if (!session || session->closed || !session->suspensionWanted || isSuspended(*session)) return;
  auto webView = session->webView.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
  if (!webView) return;
  // Still hidden since the pause: TrySuspend needs an invisible web view.
  session->controller->put_IsVisible(FALSE);
  trySuspend(webView.get(), Promise<bool>());
}

QCoro::Task<> WebView2Controller::pause() {
  auto s = session();
  if (isSuspended(*s)) {
    s->suspensionWanted = true;
    co_return;
  }
  auto webView = s->webView.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
  if (!webView) throw std::runtime_error("This WebView2 runtime cannot suspend a page.");
  check(s->controller->put_IsVisible(FALSE), QStringLiteral("Hiding the web view"));
  s->suspensionWanted = true;
  Promise<bool> suspended;
  PendingWait wait(s, suspended);
  const HRESULT started = trySuspend(webView.get(), suspended);
  bool done = false;
  std::exception_ptr failure;
  if (FAILED(started)) {
    failure =
        std::make_exception_ptr(HResultError(QStringLiteral("Suspending the web view"), started));
  } else {
    try {
      auto future = suspended.future();
      done = co_await std::move(future);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (s->closed) std::rethrow_exception(browserClosedError());
  if (!failure && !done)
    failure = std::make_exception_ptr(std::runtime_error("WebView2 refused to suspend the page."));
  if (failure) {
    // Refused: the web view is left as it was.
    s->suspensionWanted = false;
    s->controller->put_IsVisible(s->hidden ? FALSE : TRUE);
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> WebView2Controller::resume() {
  auto s = session();
  auto webView = s->webView.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
  if (!webView) throw std::runtime_error("This WebView2 runtime cannot suspend a page.");
  check(webView->Resume(), QStringLiteral("Resuming the web view"));
  s->suspensionWanted = false;
  check(s->controller->put_IsVisible(s->hidden ? FALSE : TRUE),
        QStringLiteral("Showing the web view"));
  co_return;
}

QCoro::Task<QJsonValue> WebView2Controller::evaluateJavascript(QString source) {
  auto s = session();
  Promise<QJsonValue> result;
  PendingWait wait(s, result);
  auto handler = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>([result](HRESULT code,
                                                                                  LPCWSTR json) {
    if (FAILED(code)) {
      rejectLater(result, std::make_exception_ptr(
                              HResultError(QStringLiteral("Running the script"), code)));
      return S_OK;
    }
    // The last expression's value as JSON text ("null" for undefined).
    const QJsonDocument wrapped =
        QJsonDocument::fromJson(QByteArray("[") + fromWide(json).toUtf8() + QByteArray("]"));
    resolveLater(result, wrapped.isArray() && !wrapped.array().isEmpty() ? wrapped.array().first()
                                                                         : QJsonValue());
    return S_OK;
  });
  const HRESULT started = s->webView->ExecuteScript(toWide(source).c_str(), handler.get());
  handler.reset();
  check(started, QStringLiteral("Running the script"));
  auto future = result.future();
  QJsonValue value = co_await std::move(future);
  co_return value;
}

void WebView2Controller::addJavaScriptHandler(const QString& name,
                                              platform::JavaScriptHandler handler) {
  auto s = m_session.lock();
  if (s && !s->closed && s->bridge) s->bridge->addHandler(name, std::move(handler));
}

void WebView2Controller::addEncodedJavaScriptHandler(const QString& name,
                                                     platform::EncodedJavaScriptHandler handler) {
  auto s = m_session.lock();
  if (s && !s->closed && s->bridge) s->bridge->addEncodedHandler(name, std::move(handler));
}

QCoro::Task<QJsonValue> WebView2Controller::callDevToolsProtocolMethod(QString method,
                                                                       QJsonObject parameters) {
  auto s = session();
  auto value = co_await s->devTools->call(std::move(method), std::move(parameters));
  co_return value;
}

QCoro::Task<> WebView2Controller::addDevToolsProtocolEventListener(
    QString event, platform::DevToolsEventListener listener) {
  session()->devTools->addListener(event, std::move(listener));
  co_return;
}

}  // namespace orvel::plugins::webview2
