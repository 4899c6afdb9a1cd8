#include "webview2_browser.h"

#include <QDir>

#include <stdexcept>

#include "com_handler.h"
#include "common/async.h"
#include "common/promise.h"
#include "console_events.h"
#include "document_scripts.h"
#include "environment_options.h"
#include "hresult_error.h"
#include "http_reason_phrase.h"
#include "webview2_names.h"
#include "wide_string.h"

namespace orvel::plugins::webview2 {
namespace {

constexpr int kProgressStarted = 10;
constexpr int kProgressContentLoading = 40;
constexpr int kProgressDomContentLoaded = 70;
constexpr int kProgressCompleted = 100;

// Registers `function` as the handler of one event of `source`; throws when
// WebView2 refuses it.
template <typename Handler, typename Source, typename Function>
void listen(BrowserSession& session, Source* source,
            HRESULT (Source::*add)(Handler*, EventRegistrationToken*),
            HRESULT (Source::*remove)(EventRegistrationToken), const char* event,
            Function&& function) {
  check(session.events.add(source, add, remove,
                           makeHandler<Handler>(std::forward<Function>(function))),
        QStringLiteral("Registering the %1 handler").arg(QLatin1String(event)));
}

QMap<QByteArray, QByteArray> readHeaders(ICoreWebView2HttpRequestHeaders* headers) {
  QMap<QByteArray, QByteArray> result;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (headers == nullptr || FAILED(headers->GetIterator(iterator.put())) || !iterator)
    return result;
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      result.insert(takeCoTaskString(name).toLatin1(), takeCoTaskString(value).toLatin1());
    }
    BOOL more = FALSE;
    if (FAILED(iterator->MoveNext(&more)) || !more) break;
  }
  return result;
}

std::optional<RECT> toRect(const std::optional<QRect>& frame) {
  if (!frame) return std::nullopt;
  return RECT{frame->x(), frame->y(), frame->x() + frame->width(), frame->y() + frame->height()};
}

QCoro::Task<> answerPermission(QCoro::Task<std::optional<platform::PermissionResponse>> answer,
                               ComPtr<ICoreWebView2PermissionRequestedEventArgs> args,
                               ComPtr<ICoreWebView2Deferral> deferral,
                               std::weak_ptr<BrowserSession> weak) {
  std::optional<platform::PermissionResponse> response;
  try {
    response = co_await std::move(answer);
  } catch (...) {
    response = std::nullopt;  // the browser's own default
  }
  auto session = weak.lock();
  if (!session || session->closed) co_return;  // let go with the browser
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  if (response) {
    state = *response == platform::PermissionResponse::Grant ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                             : COREWEBVIEW2_PERMISSION_STATE_DENY;
  }
  args->put_State(state);
  deferral->Complete();
}

// The document's own title. For a document without one WebView2 gives its
// address (or the address less its scheme or its trailing slash): the core
// is told "no title" then.
QString documentTitle(const QString& title, const QString& address) {
  if (title.isEmpty() || address.isEmpty()) return title;
  QString bare = address;
  for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
    if (bare.startsWith(scheme)) bare = bare.mid(scheme.size());
  }
  const QString bareTrimmed = bare.endsWith(u'/') ? bare.chopped(1) : bare;
  const QString addressTrimmed = address.endsWith(u'/') ? address.chopped(1) : address;
  for (const QString& form : {address, addressTrimmed, bare, bareTrimmed}) {
    if (title == form) return {};
  }
  return title;
}

}  // namespace

WebView2Browser::WebView2Browser(Environment environment, platform::BrowserEvents events,
                                 platform::BrowserOptions options)
    : m_environment(std::move(environment)),
      m_events(std::move(events)),
      m_options(std::move(options)) {}

WebView2Browser::~WebView2Browser() {
  teardown();
}

platform::WebViewController* WebView2Browser::controller() {
  return m_session && m_session->webView ? &m_controller : nullptr;
}

QCoro::Task<ComPtr<ICoreWebView2Environment>> WebView2Browser::createEnvironment(
    std::shared_ptr<BrowserSession> session) {
  Promise<ComPtr<ICoreWebView2Environment>> ready;
  const uint64_t abort =
      session->addAbort([ready]() mutable { ready.reject(browserClosedError()); });
  auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [ready](HRESULT code, ICoreWebView2Environment* environment) mutable {
        if (FAILED(code) || environment == nullptr) {
          ready.reject(std::make_exception_ptr(
              HResultError(QStringLiteral("Creating the WebView2 environment"),
                           FAILED(code) ? code : E_POINTER)));
        } else {
          ready.resolve(ComPtr<ICoreWebView2Environment>(environment));
        }
        return S_OK;
      });
  const QString folder = QDir::toNativeSeparators(m_environment.userDataFolder);
  if (!folder.isEmpty()) QDir().mkpath(m_environment.userDataFolder);
  auto options = EnvironmentOptions::create();
  const HRESULT started = m_environment.api->createEnvironment(
      folder.isEmpty() ? nullptr : toWide(folder).c_str(), options.get(), handler.get());
  handler.reset();
  options.reset();
  if (FAILED(started)) {
    // Failed at once: WebView2 never calls the handler, nothing waits for it.
    session->dropAbort(abort);
    throw HResultError(QStringLiteral("Creating the WebView2 environment"), started);
  }
  auto future = ready.future();
  auto environment = co_await std::move(future);
  session->dropAbort(abort);
  co_return environment;
}

QCoro::Task<ComPtr<ICoreWebView2Controller>> WebView2Browser::createController(
    std::shared_ptr<BrowserSession> session) {
  Promise<ComPtr<ICoreWebView2Controller>> ready;
  const uint64_t abort =
      session->addAbort([ready]() mutable { ready.reject(browserClosedError()); });
  std::weak_ptr<BrowserSession> weak = session;
  auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [ready, weak](HRESULT code, ICoreWebView2Controller* controller) mutable {
        auto alive = weak.lock();
        if (!alive || alive->closed) {
          // Came after the browser was closed: nobody takes it.
          if (SUCCEEDED(code) && controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(code) || controller == nullptr) {
          ready.reject(std::make_exception_ptr(
              HResultError(QStringLiteral("Creating the WebView2 controller"),
                           FAILED(code) ? code : E_POINTER)));
        } else {
          ready.resolve(ComPtr<ICoreWebView2Controller>(controller));
        }
        return S_OK;
      });
  const HRESULT started =
      session->environment->CreateCoreWebView2Controller(session->window->handle(), handler.get());
  handler.reset();
  if (FAILED(started)) {
    session->dropAbort(abort);
    throw HResultError(QStringLiteral("Creating the WebView2 controller"), started);
  }
  auto future = ready.future();
  auto controller = co_await std::move(future);
  session->dropAbort(abort);
  co_return controller;
}

QCoro::Task<> WebView2Browser::addScript(std::shared_ptr<BrowserSession> session, QString source) {
  Promise<void> added;
  const uint64_t abort =
      session->addAbort([added]() mutable { added.reject(browserClosedError()); });
  auto handler = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [added](HRESULT code, LPCWSTR) mutable {
        if (FAILED(code)) {
          added.reject(std::make_exception_ptr(
              HResultError(QStringLiteral("Adding a document script"), code)));
        } else {
          added.resolve();
        }
        return S_OK;
      });
  const HRESULT started =
      session->webView->AddScriptToExecuteOnDocumentCreated(toWide(source).c_str(), handler.get());
  handler.reset();
  if (FAILED(started)) {
    session->dropAbort(abort);
    throw HResultError(QStringLiteral("Adding a document script"), started);
  }
  auto future = added.future();
  co_await std::move(future);
  session->dropAbort(abort);
}

QCoro::Task<> WebView2Browser::open(platform::UrlRequest request,
                                    platform::BrowserSettings settings) {
  if (m_session) throw std::runtime_error("The browser window is already open.");
  if (m_environment.api == nullptr || m_environment.clock == nullptr) {
    throw std::runtime_error("The WebView2 loader is not available.");
  }
  const HWND parent = m_environment.parentWindow ? m_environment.parentWindow() : nullptr;
  if (parent == nullptr) throw std::runtime_error("The engine view is not available.");

  auto session = std::make_shared<BrowserSession>();
  session->hidden = settings.hidden;
  session->window = BrowserWindow::create(parent, toRect(settings.windowFrame));
  if (!session->window) {
    throw HResultError(QStringLiteral("Creating the browser window"),
                       HRESULT_FROM_WIN32(GetLastError()));
  }
  m_session = session;
  m_controller.attach(session);
  std::weak_ptr<BrowserSession> weak = session;

  // Every step below may end with the browser closed (or destroyed): the
  // waits then throw, and `this` is not touched again.
  try {
    session->environment = co_await createEnvironment(session);
    session->controller = co_await createController(session);
    check(session->controller->get_CoreWebView2(session->webView.put()),
          QStringLiteral("Reading the WebView2 web view"));
    if (!session->webView)
      throw HResultError(QStringLiteral("Reading the WebView2 web view"), E_POINTER);
    session->window->setResizeListener([weak](const RECT& area) {
      if (auto s = weak.lock(); s && !s->closed && s->controller) s->controller->put_Bounds(area);
    });
    check(session->controller->put_Bounds(session->window->clientArea()),
          QStringLiteral("Placing the web view"));
    check(session->controller->put_IsVisible(settings.hidden ? FALSE : TRUE),
          QStringLiteral("Showing the web view"));
    applyWebViewSettings(*session);
    session->devTools = std::make_unique<DevToolsProtocol>(session->webView, *m_environment.clock);
    session->bridge =
        std::make_unique<PageBridge>(m_options.handlerCallsAllowed, [weak](const QString& json) {
          if (auto s = weak.lock(); s && !s->closed && s->webView)
            s->webView->PostWebMessageAsJson(toWide(json).c_str());
        });
    session->gate = std::make_unique<NavigationGate>(
        m_events.navigation, m_options.mainFrameRequestRewrite, [weak](platform::UrlRequest again) {
          auto s = weak.lock();
          if (!s || s->closed || !s->webView) return;
          try {
            WebView2Controller::navigate(*s, again);
          } catch (...) {
            reportDetachedError(std::current_exception());
          }
        });
    registerEvents(*session);
    listenToConsole(*session);
    for (const QString& script : documentScripts(m_options.initialUserScripts))
      co_await addScript(session, script);
  } catch (...) {
    if (!session->closed) teardown();
    throw;
  }

  if (session->closed) std::rethrow_exception(browserClosedError());
  if (m_events.browserCreated) m_events.browserCreated();
  if (session->closed) std::rethrow_exception(browserClosedError());
  if (auto before = m_options.beforeFirstNavigation) {
    try {
      co_await before(m_controller);
    } catch (...) {
      // However it ends, the navigation goes on.
    }
    if (session->closed) std::rethrow_exception(browserClosedError());
  }
  try {
    WebView2Controller::navigate(*session, request);
  } catch (...) {
    if (!session->closed) teardown();
    throw;
  }
}

void WebView2Browser::applyWebViewSettings(BrowserSession& session) {
  ComPtr<ICoreWebView2Settings> settings;
  check(session.webView->get_Settings(settings.put()),
        QStringLiteral("Reading the web view's settings"));
  if (!settings) throw HResultError(QStringLiteral("Reading the web view's settings"), E_POINTER);
  check(settings->put_IsScriptEnabled(TRUE), QStringLiteral("Enabling scripts"));
  check(settings->put_IsWebMessageEnabled(TRUE), QStringLiteral("Enabling web messages"));
  check(settings->put_AreDevToolsEnabled(FALSE), QStringLiteral("Turning the developer tools off"));
  check(settings->put_AreDefaultContextMenusEnabled(FALSE),
        QStringLiteral("Turning the browser's context menu off"));
  check(settings->put_IsStatusBarEnabled(FALSE), QStringLiteral("Turning the status bar off"));
  // The rest exist on newer runtimes only; an older one keeps its defaults.
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsZoomControlEnabled(TRUE);
  settings->put_IsBuiltInErrorPageEnabled(TRUE);
  if (auto s3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    s3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
  }
  if (auto s4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    s4->put_IsPasswordAutosaveEnabled(FALSE);
    s4->put_IsGeneralAutofillEnabled(TRUE);
  }
  if (auto s5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    s5->put_IsPinchZoomEnabled(TRUE);
  if (auto s8 = settings.query<ICoreWebView2Settings8>(IID_ICoreWebView2Settings8)) {
    s8->put_IsReputationCheckingRequired(TRUE);
  }
  if (auto controller2 =
          session.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  }
}

void WebView2Browser::registerEvents(BrowserSession& session) {
  ICoreWebView2* webView = session.webView.get();
  listen<ICoreWebView2NavigationStartingEventHandler>(
      session, webView, &ICoreWebView2::add_NavigationStarting,
      &ICoreWebView2::remove_NavigationStarting, "NavigationStarting",
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        onNavigationStarting(args, true);
        return S_OK;
      });
  listen<ICoreWebView2NavigationStartingEventHandler>(
      session, webView, &ICoreWebView2::add_FrameNavigationStarting,
      &ICoreWebView2::remove_FrameNavigationStarting, "FrameNavigationStarting",
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        onNavigationStarting(args, false);
        return S_OK;
      });
  listen<ICoreWebView2NewWindowRequestedEventHandler>(
      session, webView, &ICoreWebView2::add_NewWindowRequested,
      &ICoreWebView2::remove_NewWindowRequested, "NewWindowRequested",
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        onNewWindowRequested(args);
        return S_OK;
      });
  listen<ICoreWebView2ContentLoadingEventHandler>(
      session, webView, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
      "ContentLoading", [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
        onContentLoading(args);
        return S_OK;
      });
  listen<ICoreWebView2NavigationCompletedEventHandler>(
      session, webView, &ICoreWebView2::add_NavigationCompleted,
      &ICoreWebView2::remove_NavigationCompleted, "NavigationCompleted",
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        onNavigationCompleted(args);
        return S_OK;
      });
  listen<ICoreWebView2DocumentTitleChangedEventHandler>(
      session, webView, &ICoreWebView2::add_DocumentTitleChanged,
      &ICoreWebView2::remove_DocumentTitleChanged, "DocumentTitleChanged",
      [this](ICoreWebView2*, IUnknown*) {
        onTitleChanged();
        return S_OK;
      });
  listen<ICoreWebView2WebMessageReceivedEventHandler>(
      session, webView, &ICoreWebView2::add_WebMessageReceived,
      &ICoreWebView2::remove_WebMessageReceived, "WebMessageReceived",
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        onWebMessage(args);
        return S_OK;
      });
  listen<ICoreWebView2PermissionRequestedEventHandler>(
      session, webView, &ICoreWebView2::add_PermissionRequested,
      &ICoreWebView2::remove_PermissionRequested, "PermissionRequested",
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        onPermissionRequested(args);
        return S_OK;
      });
  listen<ICoreWebView2ProcessFailedEventHandler>(
      session, webView, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
      "ProcessFailed", [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        onProcessFailed(args);
        return S_OK;
      });
  listen<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      session, webView, &ICoreWebView2::add_ContainsFullScreenElementChanged,
      &ICoreWebView2::remove_ContainsFullScreenElementChanged, "ContainsFullScreenElementChanged",
      [this](ICoreWebView2*, IUnknown*) {
        onFullScreenChanged();
        return S_OK;
      });
  if (m_options.mainFrameRequestRewrite) {
    // Every document request passes the host; onWebResourceRequested tells
    // the main frame's from the sub-frames'.
    check(webView->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT),
          QStringLiteral("Filtering document requests"));
    listen<ICoreWebView2WebResourceRequestedEventHandler>(
        session, webView, &ICoreWebView2::add_WebResourceRequested,
        &ICoreWebView2::remove_WebResourceRequested, "WebResourceRequested",
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          onWebResourceRequested(args);
          return S_OK;
        });
  }
  auto webView2 = session.webView.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
  if (!webView2) throw std::runtime_error("This WebView2 runtime is too old.");
  listen<ICoreWebView2DOMContentLoadedEventHandler>(
      session, webView2.get(), &ICoreWebView2_2::add_DOMContentLoaded,
      &ICoreWebView2_2::remove_DOMContentLoaded, "DOMContentLoaded",
      [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs* args) {
        onDomContentLoaded(args);
        return S_OK;
      });
  // The browser's own download UI is off, as on Linux: the page's
  // downloads go through the core's handlers, never the browser's.
  if (auto webView4 = session.webView.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    listen<ICoreWebView2DownloadStartingEventHandler>(
        session, webView4.get(), &ICoreWebView2_4::add_DownloadStarting,
        &ICoreWebView2_4::remove_DownloadStarting, "DownloadStarting",
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          args->put_Cancel(TRUE);
          args->put_Handled(TRUE);
          return S_OK;
        });
  }
  // Desktop capture is never granted: no picker would ask the user first.
  if (auto webView27 = session.webView.query<ICoreWebView2_27>(IID_ICoreWebView2_27)) {
    listen<ICoreWebView2ScreenCaptureStartingEventHandler>(
        session, webView27.get(), &ICoreWebView2_27::add_ScreenCaptureStarting,
        &ICoreWebView2_27::remove_ScreenCaptureStarting, "ScreenCaptureStarting",
        [](ICoreWebView2*, ICoreWebView2ScreenCaptureStartingEventArgs* args) {
          args->put_Cancel(TRUE);
          args->put_Handled(TRUE);
          return S_OK;
        });
  }
}

void WebView2Browser::listenToConsole(BrowserSession& session) {
  if (!m_events.consoleMessage) return;
  auto forward = [this](platform::ConsoleMessage (*parse)(const QJsonObject&)) {
    return [this, parse](QJsonValue parameters) {
      if (m_events.consoleMessage && parameters.isObject())
        m_events.consoleMessage(parse(parameters.toObject()));
    };
  };
  session.devTools->addListener(QStringLiteral("Runtime.consoleAPICalled"),
                                forward(&consoleApiCalled));
  session.devTools->addListener(QStringLiteral("Runtime.exceptionThrown"),
                                forward(&exceptionThrown));
  spawn([](QCoro::Task<QJsonValue> enabled) -> QCoro::Task<> {
    co_await std::move(enabled);
  }(session.devTools->call(QStringLiteral("Runtime.enable"), {})));
}

void WebView2Browser::setProgress(int progress) {
  if (!m_session || m_session->progress == progress) return;
  m_session->progress = progress;
  if (m_events.progress) m_events.progress(progress);
}

void WebView2Browser::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args,
                                           bool mainFrame) {
  auto session = m_session;
  if (!session || args == nullptr) return;
  NavigationGate::Navigation navigation;
  navigation.request.url =
      QUrl(readString(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri));
  navigation.mainFrame = mainFrame;
  BOOL redirected = FALSE;
  args->get_IsRedirected(&redirected);
  navigation.redirected = redirected != FALSE;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(args->get_RequestHeaders(headers.put())))
    navigation.request.headers = readHeaders(headers.get());
  UINT64 id = 0;
  args->get_NavigationId(&id);

  const bool proceed = session->gate->proceed(navigation);
  if (session->closed) return;  // the decision closed the browser
  if (!proceed) {
    args->put_Cancel(TRUE);
    return;
  }
  if (!mainFrame) return;
  const QUrl& url = navigation.request.url;
  const auto& rewrite = m_options.mainFrameRequestRewrite;
  session->rewritePending = !navigation.redirected && rewrite && rewrite(url) ? url : QUrl();
  const bool sameNavigation = session->navigationReported && id == session->navigationId;
  session->navigationId = id;
  session->navigationUrl = url;
  if (sameNavigation) return;  // a redirect of the navigation already reported
  session->navigationReported = true;
  session->progress = 0;
  if (m_events.loadStart) m_events.loadStart(url);
  if (!session->closed) setProgress(kProgressStarted);
}

void WebView2Browser::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto session = m_session;
  if (!session || args == nullptr) return;
  // No second window: the address is asked about like a main-frame
  // navigation and, when allowed, opened in this one.
  args->put_Handled(TRUE);
  NavigationGate::Navigation navigation;
  navigation.request.url =
      QUrl(readString(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri));
  if (navigation.request.url.isEmpty()) return;
  if (!session->gate->proceed(navigation) || session->closed) return;
  try {
    WebView2Controller::navigate(*session, navigation.request);
  } catch (...) {
    reportDetachedError(std::current_exception());
  }
}

void WebView2Browser::onContentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
  auto session = m_session;
  UINT64 id = 0;
  if (!session || args == nullptr || FAILED(args->get_NavigationId(&id))) return;
  if (!session->navigationReported || id != session->navigationId) return;
  setProgress(kProgressContentLoading);
  if (!session->closed && m_events.contentLoading) {
    m_events.contentLoading(QUrl(readString(session->webView.get(), &ICoreWebView2::get_Source)));
  }
}

void WebView2Browser::onDomContentLoaded(ICoreWebView2DOMContentLoadedEventArgs* args) {
  auto session = m_session;
  UINT64 id = 0;
  if (!session || args == nullptr || FAILED(args->get_NavigationId(&id))) return;
  if (!session->navigationReported || id != session->navigationId) return;
  setProgress(kProgressDomContentLoaded);
  if (!session->closed && m_events.domContentLoaded) {
    m_events.domContentLoaded(QUrl(readString(session->webView.get(), &ICoreWebView2::get_Source)));
  }
}

void WebView2Browser::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  auto session = m_session;
  UINT64 id = 0;
  if (!session || args == nullptr || FAILED(args->get_NavigationId(&id))) return;
  // A navigation cancelled before it started, or one a newer one replaced,
  // was never reported (or its end no longer matters).
  if (!session->navigationReported || id != session->navigationId) return;
  session->navigationReported = false;
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  int httpStatus = 0;
  if (auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args)
                       .query<ICoreWebView2NavigationCompletedEventArgs2>(
                           IID_ICoreWebView2NavigationCompletedEventArgs2)) {
    args2->get_HttpStatusCode(&httpStatus);
  }
  const QUrl url = session->navigationUrl;
  platform::UrlRequest request;
  request.url = url;
  setProgress(kProgressCompleted);
  if (session->closed) return;
  if (httpStatus >= 400) {
    if (m_events.httpError) {
      platform::WebResourceResponse response;
      response.statusCode = httpStatus;
      // WebView2 gives the status code, not the server's status line.
      response.reasonPhrase = standardReasonPhrase(httpStatus);
      m_events.httpError(request, response);
    }
  } else if (!success && status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    // A navigation stopped on purpose (stopLoading, window.stop()) ends
    // without an error, as on Linux.
    if (m_events.receivedError) {
      platform::WebResourceError error;
      error.type = webErrorType(status);
      error.description = webErrorDescription(status);
      error.code = static_cast<int>(status);
      m_events.receivedError(request, error);
    }
  }
  if (session->closed) return;
  if (m_events.loadStop) m_events.loadStop(url);
  if (!session->closed) onTitleChanged();
}

void WebView2Browser::onTitleChanged() {
  auto session = m_session;
  if (!session || !session->webView) return;
  const QString title =
      documentTitle(readString(session->webView.get(), &ICoreWebView2::get_DocumentTitle),
                    readString(session->webView.get(), &ICoreWebView2::get_Source));
  if (title == session->title) return;
  session->title = title;
  if (m_events.titleChanged) m_events.titleChanged(title);
}

void WebView2Browser::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto session = m_session;
  if (!session || args == nullptr || !session->bridge) return;
  const QString json =
      readString(args, &ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson);
  const QUrl sender(readString(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source));
  const QUrl mainFrame(readString(session->webView.get(), &ICoreWebView2::get_Source));
  session->bridge->receive(json, sender, mainFrame);
}

void WebView2Browser::onPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
  auto session = m_session;
  if (!session || args == nullptr || !m_events.permissionRequest)
    return;  // the browser's default applies
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  platform::PermissionRequest request;
  request.origin = QUrl(readString(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri));
  request.resources << permissionResource(kind);
  // The answer comes later: WebView2 waits for the deferral.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  spawn(answerPermission(m_events.permissionRequest(request),
                         ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args), deferral,
                         session));
}

void WebView2Browser::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  auto session = m_session;
  if (!session || args == nullptr) return;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  platform::ProcessFailure failure;
  failure.kind = processFailedKind(kind);
  auto held = ComPtr<ICoreWebView2ProcessFailedEventArgs>(args);
  if (auto args2 = held.query<ICoreWebView2ProcessFailedEventArgs2>(
          IID_ICoreWebView2ProcessFailedEventArgs2)) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (SUCCEEDED(args2->get_Reason(&reason))) failure.reason = processFailedReason(reason);
    int exitCode = 0;
    if (SUCCEEDED(args2->get_ExitCode(&exitCode))) failure.exitCode = exitCode;
    LPWSTR description = nullptr;
    if (SUCCEEDED(args2->get_ProcessDescription(&description)) && description != nullptr) {
      const QString text = takeCoTaskString(description);
      if (!text.isEmpty()) failure.processDescription = text;
    }
  }
  if (auto args3 = held.query<ICoreWebView2ProcessFailedEventArgs3>(
          IID_ICoreWebView2ProcessFailedEventArgs3)) {
    LPWSTR module = nullptr;
    if (SUCCEEDED(args3->get_FailureSourceModulePath(&module)) && module != nullptr) {
      const QString text = takeCoTaskString(module);
      if (!text.isEmpty()) failure.failedModule = text;
    }
  }
  if (m_events.processFailed) m_events.processFailed(failure);
  if (session->closed || kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return;
  // The browser process is gone and the web view with it.
  teardown();
  if (m_events.browserExit) m_events.browserExit();
}

void WebView2Browser::onFullScreenChanged() {
  auto session = m_session;
  BOOL contains = FALSE;
  if (!session || FAILED(session->webView->get_ContainsFullScreenElement(&contains))) return;
  if (contains) {
    if (m_events.enterFullscreen) m_events.enterFullscreen();
  } else if (m_events.exitFullscreen) {
    m_events.exitFullscreen();
  }
}

void WebView2Browser::onWebResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  auto session = m_session;
  if (!session || args == nullptr || session->rewritePending.isEmpty()) return;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  if (FAILED(args->get_ResourceContext(&context)) ||
      context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
    return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  // Sub-frame documents come here too: only the request of the main-frame
  // navigation that started for this address is redirected.
  const QUrl url(readString(request.get(), &ICoreWebView2WebResourceRequest::get_Uri));
  if (url != session->rewritePending) return;
  session->rewritePending = QUrl();
  const auto target =
      m_options.mainFrameRequestRewrite ? m_options.mainFrameRequestRewrite(url) : std::nullopt;
  if (!target) return;
  // A 307 keeps the method, the body and the headers.
  const std::wstring location = L"Location: " + toWide(target->toString(QUrl::FullyEncoded));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(session->environment->CreateWebResourceResponse(nullptr, 307, L"Temporary Redirect",
                                                             location.c_str(), response.put())) ||
      !response) {
    return;
  }
  args->put_Response(response.get());
}

QCoro::Task<> WebView2Browser::setSettings(platform::BrowserSettings settings) {
  auto session = m_session;
  if (!session) throw std::runtime_error("The browser window is not open.");
  const bool appearing = session->hidden && !settings.hidden;
  session->hidden = settings.hidden;
  if (const auto frame = toRect(settings.windowFrame)) session->window->place(*frame);
  session->window->show(!settings.hidden);
  // A suspended web view stays hidden until it is resumed: showing it
  // would resume it behind the core's back.
  if (session->controller && !session->paused) {
    check(session->controller->put_IsVisible(settings.hidden ? FALSE : TRUE),
          QStringLiteral("Showing the web view"));
    // Shown, the page takes the keyboard focus (inside it, the element it
    // had); a refusal leaves the focus where it was.
    if (appearing) session->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  co_return;
}

QCoro::Task<> WebView2Browser::close() {
  teardown();
  co_return;
}

void WebView2Browser::teardown() {
  auto session = std::move(m_session);
  m_session.reset();
  if (!session) return;
  session->closed = true;
  session->events.removeAll();
  if (session->devTools) session->devTools->close();
  if (session->bridge) session->bridge->close();
  if (session->gate) session->gate->close();
  if (session->controller) session->controller->Close();
  session->webView.reset();
  session->controller.reset();
  session->environment.reset();
  session->window.reset();
  // Last: the waits they end may resume code that looks at the session.
  auto aborts = std::move(session->aborts);
  session->aborts.clear();
  for (auto& [key, abort] : aborts) abort();
}

}  // namespace orvel::plugins::webview2
