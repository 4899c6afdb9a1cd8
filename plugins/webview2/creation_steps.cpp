#include "creation_steps.h"

#include <QDir>

#include "com_handler.h"
#include "completion.h"
#include "environment_options.h"
#include "hresult_error.h"
#include "wide_string.h"

namespace orvel::plugins::webview2 {

QCoro::Task<ComPtr<ICoreWebView2Environment>> createEnvironment(
    WebView2Api& api, std::shared_ptr<BrowserSession> session, QString userDataFolder) {
  Promise<ComPtr<ICoreWebView2Environment>> ready;
  PendingWait wait(session, ready);
  auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [ready](HRESULT code, ICoreWebView2Environment* environment) {
        if (FAILED(code) || environment == nullptr) {
          rejectLater(ready, std::make_exception_ptr(
                                 HResultError(QStringLiteral("Creating the WebView2 environment"),
                                              FAILED(code) ? code : E_POINTER)));
        } else {
          resolveLater(ready, ComPtr<ICoreWebView2Environment>(environment));
        }
        return S_OK;
      });
  const QString folder = QDir::toNativeSeparators(userDataFolder);
  if (!folder.isEmpty()) QDir().mkpath(userDataFolder);
  auto options = EnvironmentOptions::create();
  const HRESULT started = api.createEnvironment(folder.isEmpty() ? nullptr : toWide(folder).c_str(),
                                                options.get(), handler.get());
  handler.reset();
  options.reset();
  // Failed at once: WebView2 never calls the handler, nothing waits for it.
  check(started, QStringLiteral("Creating the WebView2 environment"));
  auto future = ready.future();
  auto environment = co_await std::move(future);
  co_return environment;
}

QCoro::Task<ComPtr<ICoreWebView2Controller>> createController(
    std::shared_ptr<BrowserSession> session) {
  Promise<ComPtr<ICoreWebView2Controller>> ready;
  PendingWait wait(session, ready);
  std::weak_ptr<BrowserSession> weak = session;
  auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [ready, weak](HRESULT code, ICoreWebView2Controller* controller) {
        auto alive = weak.lock();
        if (!alive || alive->closed) {
          // Came after the browser was closed: nobody takes it.
          if (SUCCEEDED(code) && controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(code) || controller == nullptr) {
          rejectLater(ready, std::make_exception_ptr(
                                 HResultError(QStringLiteral("Creating the WebView2 controller"),
                                              FAILED(code) ? code : E_POINTER)));
        } else {
          // Closed when the browser closes before the wait takes it.
          ComPtr<ICoreWebView2Controller> made(controller);
          postToUiThread([ready, made, weak]() mutable {
            auto now = weak.lock();
            if (!now || now->closed) {
              made->Close();
              return;
            }
            ready.resolve(made);
          });
        }
        return S_OK;
      });
  const HRESULT started =
      session->environment->CreateCoreWebView2Controller(session->window->handle(), handler.get());
  handler.reset();
  check(started, QStringLiteral("Creating the WebView2 controller"));
  auto future = ready.future();
  auto controller = co_await std::move(future);
  co_return controller;
}

QCoro::Task<> addDocumentScript(std::shared_ptr<BrowserSession> session, QString source) {
  Promise<void> added;
  PendingWait wait(session, added);
  auto handler = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [added](HRESULT code, LPCWSTR) {
        if (FAILED(code)) {
          rejectLater(added, std::make_exception_ptr(
                                 HResultError(QStringLiteral("Adding a document script"), code)));
        } else {
          resolveLater(added);
        }
        return S_OK;
      });
  const HRESULT started =
      session->webView->AddScriptToExecuteOnDocumentCreated(toWide(source).c_str(), handler.get());
  handler.reset();
  check(started, QStringLiteral("Adding a document script"));
  auto future = added.future();
  co_await std::move(future);
}

}  // namespace orvel::plugins::webview2
