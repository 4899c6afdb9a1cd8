// The WebView2 plug-in against fake WebView2 objects (tests/host_windows/
// webview2/fake_webview2.h), under Wine: real Win32 windows, fake runtime.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/promise.h"
#include "fake_clock.h"
#include "fake_webview2.h"
#include "page_bridge.h"
#include "webview2_browser.h"
#include "webview2_factory.h"

namespace {

using namespace orvel::testing::webview2;
using orvel::Promise;
using orvel::plugins::webview2::PageBridge;
using orvel::plugins::webview2::WebView2Browser;
using orvel::plugins::webview2::WebView2BrowserFactory;
namespace platform = orvel::platform;

// The app's address. StartOpen opens it, and BridgeTest makes it the main frame's source so that
// handler calls pass options.handlerCallsAllowed.
constexpr wchar_t kApp[] = L"https://app.example/";

// Converts to UTF-8 so that expectations can be written as narrow literals, the non-ASCII titles
// included.
std::string Narrow(const QString& text) {
  return text.toStdString();
}
// The wide overload goes through QString, so a std::wstring read from the web view compares the
// same way a QString does.
std::string Narrow(const std::wstring& text) {
  return QString::fromStdWString(text).toStdString();
}

// How a task nobody else awaits ended.
struct Outcome {
  // Set only after the awaited task has finished, whether it returned or threw. A test that reads
  // it false knows the task is still suspended.
  bool done = false;
  // Holds what() of a std::exception the task threw. It stays empty on success, so tests compare
  // it with "" to check that nothing failed.
  std::string error;
};
// Awaits a task the test does not await itself and writes how it ended into the shared Outcome.
// Shared ownership keeps the Outcome alive for a resumption that comes after the calling
// statement. No event loop runs in these tests, so each check of done directly follows the call
// that should have resumed the task.
QCoro::Task<> Track(QCoro::Task<> task, std::shared_ptr<Outcome> outcome) {
  // Only std::exception is caught. Its message is the text that the error expectations compare
  // against.
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    outcome->error = e.what();
  }
  // done is set after error, so a done outcome with an empty error means the task returned.
  outcome->done = true;
}
// Track for tasks with a result. The value is kept in a shared slot next to the Outcome.
template <typename T>
QCoro::Task<> TrackValue(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome,
                         std::shared_ptr<T> value) {
  // value is written only when the task returns. On a throw it keeps its default, so tests read it
  // only in cases whose error is empty.
  try {
    *value = co_await std::move(task);
  } catch (const std::exception& e) {
    outcome->error = e.what();
  }
  outcome->done = true;
}

// Fixture for the browser tests. A real top-level window is the engine view, and the browser is
// built over the fixture's api, clock, environment, controller and web view. Each event the
// browser tells is recorded as a string in seen, or whole in failures and console, so tests can
// compare what was told and in what order.
class WebView2BrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    // A plain STATIC window is enough as the parent. The browser creates its own child window
    // under it, and the test finds that child with FindWindowExW.
    m_parent = CreateWindowExW(0, L"STATIC", L"engine view", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // An ASSERT in SetUp stops the test before anything uses a null parent.
    ASSERT_NE(m_parent, nullptr);
    // Each handler appends "name argument", so one vector keeps both what was told and the order
    // it came in.
    events.loadStart = [this](QUrl url) { seen.push_back("loadStart " + Narrow(url.toString())); };
    events.loadStop = [this](QUrl url) { seen.push_back("loadStop " + Narrow(url.toString())); };
    events.contentLoading = [this](QUrl url) {
      seen.push_back("contentLoading " + Narrow(url.toString()));
    };
    events.domContentLoaded = [this](QUrl url) {
      seen.push_back("domContentLoaded " + Narrow(url.toString()));
    };
    events.progress = [this](int progress) {
      seen.push_back("progress " + std::to_string(progress));
    };
    events.titleChanged = [this](QString title) { seen.push_back("title " + Narrow(title)); };
    events.browserCreated = [this] { seen.push_back("browserCreated"); };
    events.browserExit = [this] { seen.push_back("browserExit"); };
    events.enterFullscreen = [this] { seen.push_back("enterFullscreen"); };
    events.exitFullscreen = [this] { seen.push_back("exitFullscreen"); };
    // A network error is recorded by its type name and the request's address. An HTTP error is
    // recorded by its status code and reason phrase.
    events.receivedError = [this](platform::UrlRequest request, platform::WebResourceError error) {
      seen.push_back("receivedError " + Narrow(error.type) + " " + Narrow(request.url.toString()));
    };
    events.httpError = [this](platform::UrlRequest, platform::WebResourceResponse response) {
      seen.push_back("httpError " + std::to_string(response.statusCode) + " " +
                     Narrow(response.reasonPhrase));
    };
    // Failures and console messages are kept whole because their tests check several fields of
    // each.
    events.processFailed = [this](platform::ProcessFailure failure) {
      failures.push_back(failure);
    };
    events.consoleMessage = [this](platform::ConsoleMessage message) {
      console.push_back(message);
    };
    // Only pages whose host is app.example may call handlers. BridgeTest's refused cases and the
    // policy tests depend on this rule.
    options.handlerCallsAllowed = [](const QUrl& url) {
      return url.host() == QLatin1String("app.example");
    };
  }
  // The browser goes first. Destroying the parent window would also destroy the browser's child
  // window before the browser had closed it.
  void TearDown() override {
    browser.reset();
    DestroyWindow(m_parent);
  }

  // Builds a browser over the fixture's objects with the current events and options. A test that
  // changes events or options must do so before this runs.
  void MakeBrowser() {
    WebView2Browser::Environment environment;
    environment.api = &api;
    environment.clock = &clock;
    // The parent is passed as a function, so the browser reads it only when it needs it.
    environment.parentWindow = [this] { return m_parent; };
    // Written with forward slashes. The first test expects the api to receive it with backslashes.
    environment.userDataFolder = QStringLiteral("C:/users/test/Orvel/WebView2");
    browser = std::make_unique<WebView2Browser>(environment, events, options);
  }
  // Starts open() for the app's address; creation then waits on the fakes.
  void StartOpen(platform::BrowserSettings settings = {}) {
    // Keeps a browser that a test has already built, so a test may call MakeBrowser itself first.
    if (!browser) MakeBrowser();
    platform::UrlRequest request;
    request.url = QUrl(QString::fromWCharArray(kApp));
    // A new Outcome on each call, so a repeated open does not see the done flag of an earlier one.
    opened = std::make_shared<Outcome>();
    Track(browser->open(request, settings), opened);
  }
  // Opens through to the first navigation.
  void Open(platform::BrowserSettings settings = {}) {
    // The environment is completed before the controller, because the browser asks the environment
    // for a controller only once it has the environment.
    StartOpen(settings);
    api.CompleteEnvironment(S_OK, environment.get());
    environment->CompleteController(S_OK, controller.get());
    // Both completions arrive synchronously and no hook waits, so open() has ended by now. The
    // ASSERTs stop tests that would otherwise use a missing controller.
    ASSERT_TRUE(opened->done);
    ASSERT_EQ(opened->error, "");
  }
  // Searches only direct children of the parent with class InAppBrowser. A null result means the
  // browser's window is gone or was never made.
  HWND BrowserWindow() const { return FindWindowExW(m_parent, nullptr, L"InAppBrowser", nullptr); }

  // Raises a navigation start and returns its args so the test can read whether the browser
  // cancelled it. The event name chooses between a main-frame and a sub-frame start; both arrive
  // through the same handler interface.
  ComPtr<FakeNavigationStartingArgs> StartNavigation(const std::wstring& uri, UINT64 id,
                                                     bool redirected = false,
                                                     const char* event = "NavigationStarting") {
    auto args = Make<FakeNavigationStartingArgs>(uri, id, redirected);
    webView->events.Raise<ICoreWebView2NavigationStartingEventHandler>(
        event, static_cast<ICoreWebView2*>(webView.get()), args.get());
    return args;
  }
  // success, the web error status and the HTTP status are passed as given, so each case can model
  // a different end of the same navigation id.
  void CompleteNavigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
    auto args = Make<FakeNavigationCompletedArgs>(id, success, status, http);
    webView->events.Raise<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", static_cast<ICoreWebView2*>(webView.get()), args.get());
  }
  // The message is compact JSON text, with source as the sender's address. The bridge compares
  // that address with the web view's source.
  void PageMessage(const std::wstring& source, const QJsonObject& message) {
    auto args = Make<FakeWebMessageArgs>(
        source,
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)).toStdWString());
    webView->events.Raise<ICoreWebView2WebMessageReceivedEventHandler>(
        "WebMessageReceived", static_cast<ICoreWebView2*>(webView.get()), args.get());
  }
  // Parses each string the browser posted to the page. A string that is not a JSON object yields
  // an empty object.
  std::vector<QJsonObject> Posted() const {
    std::vector<QJsonObject> out;
    for (const auto& json : webView->posted) {
      out.push_back(QJsonDocument::fromJson(QString::fromStdWString(json).toUtf8()).object());
    }
    return out;
  }

  FakeApi api;
  orvel::testing::FakeClock clock;
  // Made fresh for each test. TheFirstNavigationWaitsForTheHookToEnd replaces them on every
  // iteration, and the lifetime tests count the references these ComPtrs hold.
  ComPtr<FakeEnvironment> environment = Make<FakeEnvironment>();
  ComPtr<FakeWebView> webView = Make<FakeWebView>();
  // The controller is built over webView, so completing it hands the browser this web view.
  ComPtr<FakeController> controller = Make<FakeController>(webView);
  platform::BrowserEvents events;
  platform::BrowserOptions options;
  std::vector<std::string> seen;
  std::vector<platform::ProcessFailure> failures;
  std::vector<platform::ConsoleMessage> console;
  // Reset in TearDown before m_parent is destroyed.
  std::unique_ptr<WebView2Browser> browser;
  std::shared_ptr<Outcome> opened;

 private:
  HWND m_parent = nullptr;
};

// ---- Creation, close and COM lifetime ----------------------------------------

TEST_F(WebView2BrowserTest, OpensAHiddenInAppBrowserChildOfTheEngineViewAndNavigatesAfterTheHook) {
  // Tells whether the navigation policy ran at all.
  bool asked = false;
  events.navigation = [&](platform::NavigationAction) -> QCoro::Task<platform::NavigationDecision> {
    asked = true;
    co_return platform::NavigationDecision::Cancel;
  };
  // The hook writes into the web view's log so that its place relative to the first Navigate can
  // be compared.
  options.beforeFirstNavigation = [this](platform::WebViewController&) -> QCoro::Task<> {
    webView->log->push_back("hook");
    co_return;
  };
  Open();
  const HWND window = BrowserWindow();
  ASSERT_NE(window, nullptr) << "a direct child of the engine view, of the class the host adopts";
  // With default settings the window is created hidden and the controller is not visible.
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_EQ(environment->parent, window) << "the controller lives in the browser's own window";
  // The folder given with forward slashes in MakeBrowser reaches the api with backslashes.
  EXPECT_EQ(Narrow(api.userDataFolder), "C:\\users\\test\\Orvel\\WebView2");
  EXPECT_NE(api.browserArguments.find(L"--autoplay-policy=no-user-gesture-required"),
            std::wstring::npos);
  EXPECT_EQ(controller->isVisible, FALSE);
  EXPECT_EQ(webView->settings->values["AreDevToolsEnabled"], FALSE);
  EXPECT_EQ(webView->settings->values["AreDefaultContextMenusEnabled"], FALSE);
  EXPECT_EQ(webView->settings->values["IsWebMessageEnabled"], TRUE);
  // The console's receivers are in place before the hook, and the hook
  // before the first navigation.
  EXPECT_EQ(webView->receivers.count(L"Runtime.consoleAPICalled"), 1u);
  const auto& log = *webView->log;
  // Both iterators point into one log, so EXPECT_LT checks that the hook ran before the first
  // Navigate.
  const auto hook = std::find(log.begin(), log.end(), "hook");
  const auto navigate = std::find(log.begin(), log.end(), "Navigate https://app.example/");
  ASSERT_NE(hook, log.end());
  ASSERT_NE(navigate, log.end());
  EXPECT_LT(hook, navigate);
  // browserCreated is the only event told so far. Navigation events come only from
  // StartNavigation.
  EXPECT_EQ(seen, std::vector<std::string>{"browserCreated"});
  ASSERT_NE(browser->controller(), nullptr);

  // The first navigation is the core's own: it proceeds unasked.
  EXPECT_FALSE(StartNavigation(kApp, 1)->cancelled);
  EXPECT_FALSE(asked);
}

// The core's hook registers its DevTools listeners and waits for
// Network.enable's answer: the first navigation goes out only once the hook
// ends, however it ends, and not at all when the browser closed meanwhile.
TEST_F(WebView2BrowserTest, TheFirstNavigationWaitsForTheHookToEnd) {
  // The ways the hook can end: its DevTools command answered with success, answered with an error,
  // the hook throwing after the answer, or close() while it waits.
  enum class End { Answered, ErrorAnswer, HookThrows, ClosedMeanwhile };
  struct Case {
    const char* name;
    End end;
    bool navigates;
    // An empty openError means open() succeeds. Only the close while waiting fails it.
    std::string openError;
  };
  const Case cases[] = {
      {"Network.enable answered", End::Answered, true, ""},
      {"Network.enable failed", End::ErrorAnswer, true, ""},
      {"the hook throws after its command", End::HookThrows, true, ""},
      {"the browser closed while the hook waits", End::ClosedMeanwhile, false,
       "The browser window is closed."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The old browser is reset first so it releases the previous iteration's objects before they
    // are replaced.
    browser.reset();
    environment = Make<FakeEnvironment>();
    webView = Make<FakeWebView>();
    controller = Make<FakeController>(webView);
    std::vector<QJsonValue> requests;
    // requests is captured by reference and lives for this iteration only, as the hook does.
    options.beforeFirstNavigation = [&requests,
                                     end = k.end](platform::WebViewController& c) -> QCoro::Task<> {
      // The listener is registered before Network.enable is called, so it is in place when the
      // navigation's events arrive.
      co_await c.addDevToolsProtocolEventListener(
          QStringLiteral("Network.requestWillBeSent"),
          [&requests](QJsonValue parameters) { requests.push_back(parameters); });
      const QJsonObject none;
      co_await c.callDevToolsProtocolMethod(QStringLiteral("Network.enable"), none);
      if (end == End::HookThrows) throw std::runtime_error("the hook's own failure");
    };
    StartOpen();
    api.CompleteEnvironment(S_OK, environment.get());
    environment->CompleteController(S_OK, controller.get());

    // The hook is waiting for its answer: nothing navigated yet, open() pending.
    const auto navigated = [&] {
      const auto& log = *webView->log;
      return std::count(log.begin(), log.end(), "Navigate https://app.example/");
    };
    EXPECT_FALSE(opened->done);
    EXPECT_EQ(navigated(), 0);
    // The hook's listener already has its receiver although Network.enable has not been answered.
    EXPECT_EQ(webView->receivers.count(L"Network.requestWillBeSent"), 1u);
    const auto enable = std::find_if(
        webView->devToolsCalls.begin(), webView->devToolsCalls.end(),
        [](const DevToolsCall& call) { return Narrow(call.method) == "Network.enable"; });
    ASSERT_NE(enable, webView->devToolsCalls.end());
    // The handler the browser gave for Network.enable. Invoking it is what resumes the hook.
    const auto answer = enable->handler;

    switch (k.end) {
      case End::Answered:
      case End::HookThrows:
        answer->Invoke(S_OK, L"{}");
        break;
      case End::ErrorAnswer:
        // An error answer fails the hook's awaited call. As the case table requires, open() still
        // succeeds and the page still navigates.
        answer->Invoke(E_FAIL, LR"({"code":-32000,"message":"no"})");
        break;
      case End::ClosedMeanwhile: {
        // close() completes at once here. open() then ends with the closed error, and no Navigate
        // is issued.
        auto closed = std::make_shared<Outcome>();
        Track(browser->close(), closed);
        EXPECT_TRUE(closed->done);
        break;
      }
    }
    ASSERT_TRUE(opened->done);
    EXPECT_EQ(opened->error, k.openError);
    EXPECT_EQ(navigated(), k.navigates ? 1 : 0);
    if (k.navigates) {
      // The listener registered in the hook sees the navigation's document.
      webView->RaiseDevToolsEvent(L"Network.requestWillBeSent",
                                  LR"({"requestId":"1","request":{"url":"https://app.example/"}})");
      // Exactly one request is heard, from the listener the hook added before Network.enable.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].toObject()["requestId"].toString(), "1");
    }
  }
}

TEST_F(WebView2BrowserTest, ShowsAndPlacesTheWindowThroughSettings) {
  Open();
  platform::BrowserSettings settings;
  // Showing and sizing both go through setSettings: hidden false shows the browser, and the frame
  // places it at the origin at 640 by 480.
  settings.hidden = false;
  settings.windowFrame = QRect(0, 0, 640, 480);
  auto done = std::make_shared<Outcome>();
  Track(browser->setSettings(settings), done);
  ASSERT_EQ(done->error, "");
  const HWND window = BrowserWindow();
  // Shown itself (the test's engine view, its parent, is not on screen).
  EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
  // The frame's size comes out as the client area's size, and the controller's bounds follow the
  // same width.
  RECT client = {};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  EXPECT_EQ(controller->bounds.right, 640) << "the web view follows the window";
  EXPECT_EQ(controller->isVisible, TRUE);
  // Shown from hidden, the page takes the keyboard focus; a settings update
  // while it shows leaves the focus alone.
  const std::string focus =
      "MoveFocus " + std::to_string(static_cast<int>(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  EXPECT_EQ(std::count(webView->log->begin(), webView->log->end(), focus), 1);
  // Clearing the log lets the expectations below list exactly the calls made by the next three
  // updates.
  webView->log->clear();
  Track(browser->setSettings(settings), done);
  settings.hidden = true;
  Track(browser->setSettings(settings), done);
  // Shown while already shown gives put_IsVisible 1 with no focus. Hidden then gives put_IsVisible
  // 0.
  EXPECT_EQ(*webView->log, (std::vector<std::string>{"put_IsVisible 1", "put_IsVisible 0"}));
  settings.hidden = false;
  Track(browser->setSettings(settings), done);
  // Going from hidden to shown again moves the focus once more, right after put_IsVisible 1.
  EXPECT_EQ(*webView->log, (std::vector<std::string>{"put_IsVisible 1", "put_IsVisible 0",
                                                     "put_IsVisible 1", focus}));
}

TEST_F(WebView2BrowserTest, AnEnvironmentThatFailsAtOnceEndsOpenWithItsCodeAndLeavesNothing) {
  // Environment creation fails at once and never calls its handler.
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is 0x80070002 (facility Win32, code 2), the hex text
  // the error must contain.
  api.failAtOnce = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  StartOpen();
  ASSERT_TRUE(opened->done) << "nothing waits for a handler WebView2 never calls";
  EXPECT_NE(opened->error.find("Creating the WebView2 environment failed"), std::string::npos)
      << opened->error;
  EXPECT_NE(opened->error.find("0x80070002"), std::string::npos) << opened->error;
  // Nothing remains: the browser is not open and has no window and no controller.
  EXPECT_FALSE(browser->isOpen());
  EXPECT_EQ(BrowserWindow(), nullptr);
  EXPECT_EQ(browser->controller(), nullptr);
}

TEST_F(WebView2BrowserTest, CreationThatFailsLaterEndsOpenWithTheError) {
  StartOpen();
  api.CompleteEnvironment(S_OK, environment.get());
  // The controller fails with E_ACCESSDENIED and a null pointer, which the browser must not use.
  environment->CompleteController(E_ACCESSDENIED, nullptr);
  ASSERT_TRUE(opened->done);
  EXPECT_NE(opened->error.find("Creating the WebView2 controller failed"), std::string::npos)
      << opened->error;
  EXPECT_FALSE(browser->isOpen());
  EXPECT_EQ(BrowserWindow(), nullptr);
  // A count of 1 is the test's own ComPtr, so the browser kept no reference to the environment
  // after the failure.
  EXPECT_EQ(environment->references(), 1u);
}

// Closing (or destroying) the browser while WebView2 is still creating it:
// open() ends, and what WebView2 delivers later is released (a controller
// closed first), never used.
TEST_F(WebView2BrowserTest, CloseOrDestructionWhileCreationIsPending) {
  struct Case {
    const char* name;
    bool environmentDone;  // else the environment is pending
    bool destroy;          // else close()
  };
  const Case cases[] = {
      {"close, environment pending", false, false},
      {"close, controller pending", true, false},
      {"destruction, environment pending", false, true},
      {"destruction, controller pending", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects for each case, held locally so their references can be counted after the
    // browser is gone.
    auto env = Make<FakeEnvironment>();
    auto view = Make<FakeWebView>();
    auto made = Make<FakeController>(view);
    browser.reset();
    StartOpen();
    // The environment completes only in the controller-pending cases. Otherwise it is still
    // pending at the close.
    if (c.environmentDone) api.CompleteEnvironment(S_OK, env.get());
    if (c.destroy) {
      // Destroying the browser must end open() with the same closed error that close() gives.
      browser.reset();
    } else {
      auto closed = std::make_shared<Outcome>();
      Track(browser->close(), closed);
      EXPECT_TRUE(closed->done);
      EXPECT_FALSE(browser->isOpen());
    }
    ASSERT_TRUE(opened->done);
    EXPECT_EQ(opened->error, "The browser window is closed.");
    EXPECT_EQ(BrowserWindow(), nullptr);
    if (c.environmentDone) {
      // The controller arrives after the browser closed or was destroyed. It must be closed
      // exactly once and then released.
      env->CompleteController(S_OK, made.get());
      EXPECT_EQ(made->closed, 1) << "the late controller is closed";
    } else {
      // The environment arrives late and no controller may be asked for.
      api.CompleteEnvironment(S_OK, env.get());
      EXPECT_FALSE(env->controllerCreated) << "no controller is asked for";
    }
    // Each count of 1 is the test's own reference, so the browser holds nothing after the late
    // delivery.
    EXPECT_EQ(env->references(), 1u);
    EXPECT_EQ(made->references(), 1u);
    // No handlers remain registered on the web view.
    EXPECT_EQ(view->RegisteredHandlers(), 0u);
  }
}

TEST_F(WebView2BrowserTest, CloseRemovesEveryHandlerClosesTheControllerAndGivesBackEveryReference) {
  // Counts are taken before Open so they can be compared after the browser is destroyed.
  const ULONG environmentBefore = environment->references();
  const ULONG controllerBefore = controller->references();
  const ULONG webViewBefore = webView->references();
  const ULONG settingsBefore = webView->settings->references();
  Open();
  // More than 10 handlers are registered after opening, so the 0 after close shows that all of
  // them were removed.
  EXPECT_GT(webView->RegisteredHandlers(), 10u);
  // Something pending at close: a script and a DevTools command.
  auto evaluated = std::make_shared<Outcome>();
  auto value = std::make_shared<QJsonValue>();
  // The script's value is never read. Only how the call ends is checked.
  TrackValue(browser->controller()->evaluateJavascript(QStringLiteral("1")), evaluated, value);
  auto called = std::make_shared<Outcome>();
  TrackValue(
      browser->controller()->callDevToolsProtocolMethod(QStringLiteral("Network.enable"), {}),
      called, std::make_shared<QJsonValue>());

  auto closed = std::make_shared<Outcome>();
  Track(browser->close(), closed);
  // close() closes the controller exactly once.
  EXPECT_EQ(controller->closed, 1);
  EXPECT_EQ(webView->RegisteredHandlers(), 0u);
  EXPECT_EQ(BrowserWindow(), nullptr);
  EXPECT_EQ(browser->controller(), nullptr);
  EXPECT_TRUE(evaluated->done);
  // Pending calls fail with the same closed message that a pending open() gets.
  EXPECT_EQ(evaluated->error, "The browser window is closed.");
  EXPECT_TRUE(called->done);
  EXPECT_EQ(called->error, "The browser window is closed.");

  // WebView2 lets go of the handlers it still held.
  webView->executed.clear();
  webView->devToolsCalls.clear();
  webView->receivers.clear();
  // After close and the release of the held handlers, destroying the browser brings each count
  // back to its value before Open.
  browser.reset();
  EXPECT_EQ(environment->references(), environmentBefore);
  EXPECT_EQ(controller->references(), controllerBefore);
  EXPECT_EQ(webView->references(), webViewBefore);
  EXPECT_EQ(webView->settings->references(), settingsBefore);
}

TEST_F(WebView2BrowserTest, TheBrowserProcessEndingClosesTheBrowserAndTellsTheCore) {
  Open();
  // The browser process exiting is the only failure kind that closes the browser.
  auto args = Make<FakeProcessFailedArgs>();
  args->kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  webView->events.Raise<ICoreWebView2ProcessFailedEventHandler>(
      "ProcessFailed", static_cast<ICoreWebView2*>(webView.get()), args.get());
  // The failure is told once. Its kind is the enumerator's name less its prefix.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, QStringLiteral("BROWSER_PROCESS_EXITED"));
  // browserExit is the last event told.
  EXPECT_EQ(seen.back(), "browserExit");
  EXPECT_FALSE(browser->isOpen());
  EXPECT_EQ(webView->RegisteredHandlers(), 0u);
  EXPECT_EQ(controller->closed, 1);
}

TEST_F(WebView2BrowserTest, ProcessFailureFields) {
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    int exitCode;
    std::wstring description, module;
    const char *kindName, *reasonName;
  };
  // Kinds and reasons are told by enumerator names less their COREWEBVIEW2_PROCESS_FAILED_ prefix.
  // The exit code is passed through as given, negative values included.
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, -1073741819, L"renderer", L"C:\\x\\bad.dll",
       "RENDER_PROCESS_EXITED", "CRASHED"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED, 3, L"", L"", "GPU_PROCESS_EXITED",
       "LAUNCH_FAILED"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0, L"renderer", L"",
       "RENDER_PROCESS_UNRESPONSIVE", "UNRESPONSIVE"},
  };
  // One browser serves all cases, because none of these kinds closes it.
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kindName);
    failures.clear();
    auto args = Make<FakeProcessFailedArgs>();
    args->kind = c.kind;
    args->reason = c.reason;
    args->exitCode = c.exitCode;
    args->description = c.description;
    args->module = c.module;
    webView->events.Raise<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", static_cast<ICoreWebView2*>(webView.get()), args.get());
    ASSERT_EQ(failures.size(), 1u);
    const auto& f = failures[0];
    EXPECT_EQ(f.kind.toStdString(), c.kindName);
    // A missing reason reads as an empty string here, which matches none of the names.
    EXPECT_EQ(f.reason.value_or(QString()).toStdString(), c.reasonName);
    // The exit code is reported even when it is 0, as in the unresponsive case.
    EXPECT_EQ(f.exitCode, std::optional<int>(c.exitCode));
    // An empty description or module is unknown, not "".
    EXPECT_EQ(f.processDescription.has_value(), !c.description.empty());
    EXPECT_EQ(f.failedModule.has_value(), !c.module.empty());
    if (f.failedModule) {
      EXPECT_EQ(f.failedModule->toStdWString(), c.module);
    }
    EXPECT_TRUE(browser->isOpen()) << "only the browser process's end closes the browser";
  }
}

// ---- Navigation ----------------------------------------------------------------

// NavigationStarting has no deferral: a decision the core has at once is
// applied; a late one cancels, and a late "allow" navigates again, unasked.
TEST_F(WebView2BrowserTest, NavigationDecisions) {
  struct Case {
    const char* name;
    bool late;
    platform::NavigationDecision decision;
    bool mainFrame;
    // cancelledAtOnce says whether the args were cancelled before Raise returned. reissued says
    // whether a new Navigate followed the late decision.
    bool cancelledAtOnce;
    bool reissued;
  };
  using D = platform::NavigationDecision;
  const Case cases[] = {
      {"allowed at once", false, D::Allow, true, false, false},
      {"cancelled at once", false, D::Cancel, true, true, false},
      {"allowed late", true, D::Allow, true, true, true},
      {"cancelled late", true, D::Cancel, true, true, false},
      {"sub-frame cancelled at once", false, D::Cancel, false, true, false},
      {"sub-frame allowed late: cannot be issued again", true, D::Allow, false, true, false},
  };
  // Ids start at 11 and grow, so each case's navigation has its own id.
  UINT64 id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::NavigationAction> asked;
    Promise<D> later;
    browser.reset();  // a new browser over the same fakes
    // c is captured by value, so each browser's handler answers for its own case.
    events.navigation = [&, c](platform::NavigationAction action) -> QCoro::Task<D> {
      asked.push_back(action);
      if (!c.late) co_return c.decision;
      auto future = later.future();
      co_return co_await std::move(future);
    };
    MakeBrowser();
    // Open keeps the browser just made, over the same fixture objects.
    Open();
    // The log and seen are cleared so only this navigation's calls are counted.
    webView->log->clear();
    seen.clear();
    const std::wstring uri = L"https://elsewhere.example/page";
    auto args = StartNavigation(uri, ++id, false,
                                c.mainFrame ? "NavigationStarting" : "FrameNavigationStarting");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].isForMainFrame, c.mainFrame);
    EXPECT_EQ(asked[0].request.url.toString().toStdString(), "https://elsewhere.example/page");
    // Trace of "allowed late": the handler is suspended on later, so the browser cancels at once.
    // After resolve(Allow) it issues Navigate to the same address itself.
    EXPECT_EQ(args->cancelled != FALSE, c.cancelledAtOnce);
    if (c.late) later.resolve(c.decision);
    const bool navigatedAgain =
        std::find(webView->log->begin(), webView->log->end(),
                  "Navigate https://elsewhere.example/page") != webView->log->end();
    EXPECT_EQ(navigatedAgain, c.reissued);
    if (c.reissued) {
      // The navigation issued again is not asked about twice.
      EXPECT_FALSE(StartNavigation(uri, ++id)->cancelled);
      // asked is still 1, so the reissued navigation went through without the policy.
      EXPECT_EQ(asked.size(), 1u);
    }
    const bool started = std::find(seen.begin(), seen.end(),
                                   "loadStart https://elsewhere.example/page") != seen.end();
    // loadStart is told only for main-frame navigations that went ahead: those allowed at once,
    // and those allowed late once their reissued start is raised. A sub-frame never tells it.
    EXPECT_EQ(started, c.mainFrame && (!c.cancelledAtOnce || c.reissued));
  }
}

TEST_F(WebView2BrowserTest, ANewWindowRequestGoesThroughThePolicyAndOpensInThisWindow) {
  // The policy allows only the app's host. It records each address it is asked about.
  std::vector<std::string> asked;
  events.navigation =
      [&](platform::NavigationAction action) -> QCoro::Task<platform::NavigationDecision> {
    asked.push_back(action.request.url.toString().toStdString());
    co_return action.request.url.host() == QLatin1String("app.example")
        ? platform::NavigationDecision::Allow
        : platform::NavigationDecision::Cancel;
  };
  Open();
  webView->log->clear();
  for (const wchar_t* uri : {L"https://other.example/x", L"https://app.example/course/1"}) {
    auto args = Make<FakeNewWindowArgs>(uri);
    webView->events.Raise<ICoreWebView2NewWindowRequestedEventHandler>(
        "NewWindowRequested", static_cast<ICoreWebView2*>(webView.get()), args.get());
    // handled is set for both requests, allowed or not, so no second window is opened.
    EXPECT_TRUE(args->handled) << "no second window";
  }
  EXPECT_EQ(asked,
            (std::vector<std::string>{"https://other.example/x", "https://app.example/course/1"}));
  // Only the allowed address is navigated to, and in this web view.
  EXPECT_EQ(*webView->log, std::vector<std::string>{"Navigate https://app.example/course/1"});
}

// A main-frame address the rewrite answers for is not asked about; its
// document request is redirected (307: method, body, headers kept) and the
// redirect is then asked about. Sub-frame documents are left alone.
TEST_F(WebView2BrowserTest, TheMainFrameRewriteRedirectsTheDocumentRequestOnly) {
  int asked = 0;
  events.navigation = [&](platform::NavigationAction) -> QCoro::Task<platform::NavigationDecision> {
    ++asked;
    co_return platform::NavigationDecision::Allow;
  };
  // The rewrite answers only for addresses without a query, adding device=1. An address that
  // already has a query is left to the policy.
  options.mainFrameRequestRewrite = [](const QUrl& url) -> std::optional<QUrl> {
    if (url.hasQuery()) return std::nullopt;
    QUrl answer = url;
    answer.setQuery(QStringLiteral("device=1"));
    return answer;
  };
  Open();
  // With a rewrite in the options, the browser filters document requests only.
  ASSERT_EQ(webView->filters, std::vector<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>{
                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT});

  const std::wstring form = L"https://app.example/submit";
  // This address has no query, so the rewrite answers for it. The navigation proceeds and the
  // policy is not called.
  EXPECT_FALSE(StartNavigation(form, 7)->cancelled);
  EXPECT_EQ(asked, 0);
  const auto raise = [&](const std::wstring& uri) {
    auto args = Make<FakeWebResourceRequestedArgs>(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    webView->events.Raise<ICoreWebView2WebResourceRequestedEventHandler>(
        "WebResourceRequested", static_cast<ICoreWebView2*>(webView.get()), args.get());
    return args;
  };
  // Same host and document context, but not the address the main frame is going to, so it gets no
  // response.
  auto frame = raise(L"https://app.example/embedded");
  EXPECT_FALSE(frame->response) << "a sub-frame's document";
  auto main = raise(form);
  ASSERT_TRUE(main->response);
  // 307 keeps the method and body across the redirect. The Location header is the rewrite's
  // answer.
  EXPECT_EQ(main->response->status, 307);
  EXPECT_EQ(Narrow(main->response->headers), "Location: https://app.example/submit?device=1");
  // A second request for the same address gets no response: the redirect is given once per
  // navigation.
  EXPECT_FALSE(raise(form)->response) << "once";

  // Same navigation id, marked as redirected. The address now has a query, so the rewrite gives
  // nullopt and the policy is asked.
  EXPECT_FALSE(StartNavigation(L"https://app.example/submit?device=1", 7, true)->cancelled);
  EXPECT_EQ(asked, 1) << "the redirect is asked about";
  // The redirect of navigation 7 does not tell a second loadStart.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "loadStart https://app.example/submit"), 1)
      << "one navigation, one start";
}

TEST_F(WebView2BrowserTest, LoadUrlWithAPostBodyAndHeadersNavigatesWithTheRequest) {
  Open();
  platform::UrlRequest request;
  request.url = QUrl(QStringLiteral("https://app.example/submit?device=1"));
  // The method is given in lower case; the web view receives it upper-cased.
  request.method = "post";
  // The body reaches the web view byte for byte, with its escapes left undecoded.
  request.body = "name=%D8%A7&x=1";
  request.headers.insert("Content-Type", "application/x-www-form-urlencoded");
  auto done = std::make_shared<Outcome>();
  Track(browser->controller()->loadUrl(request), done);
  ASSERT_EQ(done->error, "");
  ASSERT_TRUE(webView->navigatedWith);
  EXPECT_EQ(Narrow(webView->navigatedWith->method), "POST");
  EXPECT_EQ(webView->navigatedWith->body, "name=%D8%A7&x=1");
  // Headers are joined as "Name: value" lines, each ended by CRLF.
  EXPECT_EQ(Narrow(webView->navigatedWith->headers),
            "Content-Type: application/x-www-form-urlencoded\r\n");
}

// From a navigation's start to its end, mapped onto the port's events;
// progress derived from them.
TEST_F(WebView2BrowserTest, NavigationCompletionMapsOntoTheEvents) {
  struct Case {
    const char* name;
    bool success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int http;
    std::vector<std::string> expected;
  };
  // Every case ends with progress 100 and loadStop. HTTP 404 and 502 give httpError with the
  // reason phrase, whatever success says. A web error other than OPERATION_CANCELED gives
  // receivedError with its name less prefix. A cancelled navigation only stops.
  const Case cases[] = {
      {"success",
       true,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       200,
       {"progress 100", "loadStop https://app.example/a"}},
      {"HTTP 404",
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       404,
       {"progress 100", "httpError 404 Not Found", "loadStop https://app.example/a"}},
      {"HTTP 502 with content",
       true,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       502,
       {"progress 100", "httpError 502 Bad Gateway", "loadStop https://app.example/a"}},
      {"name not resolved",
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
       0,
       {"progress 100", "receivedError HOST_NAME_NOT_RESOLVED https://app.example/a",
        "loadStop https://app.example/a"}},
      {"aborted connection",
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
       0,
       {"progress 100", "receivedError CONNECTION_ABORTED https://app.example/a",
        "loadStop https://app.example/a"}},
      {"stopped",
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
       0,
       {"progress 100", "loadStop https://app.example/a"}},
  };
  Open();
  // Each case takes a new id from 101 up, so no completion matches an earlier start.
  UINT64 id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    StartNavigation(L"https://app.example/a", ++id);
    CompleteNavigation(id, c.success, c.status, c.http);
    // A start always tells loadStart and then progress 10, before any of the case's own events.
    std::vector<std::string> expected{"loadStart https://app.example/a", "progress 10"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(WebView2BrowserTest, ProgressFollowsTheMainFramesNavigationOnly) {
  Open();
  seen.clear();
  // The source is set so the later events carry this address.
  webView->source = L"https://app.example/b";
  StartNavigation(L"https://app.example/b", 5);
  // ContentLoading for navigation 5 tells progress 40, then contentLoading.
  auto content = Make<FakeContentLoadingArgs>(5);
  webView->events.Raise<ICoreWebView2ContentLoadingEventHandler>(
      "ContentLoading", static_cast<ICoreWebView2*>(webView.get()), content.get());
  // A navigation that was cancelled before it started, and another that
  // the newer one replaced, say nothing.
  CompleteNavigation(4, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
  // DOMContentLoaded tells progress 70 first, then domContentLoaded.
  auto dom = Make<FakeDomContentLoadedArgs>(5);
  webView->events.Raise<ICoreWebView2DOMContentLoadedEventHandler>(
      "DOMContentLoaded", static_cast<ICoreWebView2*>(webView.get()), dom.get());
  webView->title = L"درس";
  // The first completion of navigation 5 tells progress 100 and loadStop. The repeated completion
  // tells nothing.
  CompleteNavigation(5, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  CompleteNavigation(5, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
  // The title is read from the web view when this event is raised. The event carries no args.
  webView->events.Raise<ICoreWebView2DocumentTitleChangedEventHandler>(
      "DocumentTitleChanged", static_cast<ICoreWebView2*>(webView.get()),
      static_cast<IUnknown*>(nullptr));
  const std::vector<std::string> expected = {"loadStart https://app.example/b",
                                             "progress 10",
                                             "progress 40",
                                             "contentLoading https://app.example/b",
                                             "progress 70",
                                             "domContentLoaded https://app.example/b",
                                             "progress 100",
                                             "loadStop https://app.example/b",
                                             "title درس"};
  EXPECT_EQ(seen, expected);
}

TEST_F(WebView2BrowserTest, ADocumentWithoutATitleIsToldAsAnEmptyTitle) {
  struct Case {
    const char* name;
    const wchar_t* source;
    const wchar_t* title;
    std::vector<std::string> expected;
  };
  // Each case follows the one before it: a title the same as the last one
  // told is not told again.
  const Case cases[] = {
      {"its own title", L"https://app.example/a", L"درس ۷", {"title درس ۷"}},
      {"the address itself", L"https://app.example/b", L"https://app.example/b", {"title "}},
      {"back to a title", L"https://app.example/b", L"Orvel", {"title Orvel"}},
      {"the address less its scheme", L"http://app.example/c", L"app.example/c", {"title "}},
      {"a title again", L"https://app.example/c", L"C", {"title C"}},
      {"a bare host less its slash", L"https://app.example/", L"https://app.example", {"title "}},
      {"the same empty title", L"https://app.example/d", L"https://app.example/d", {}},
      {"a title that only starts like the address",
       L"https://app.example/e",
       L"https://app.example/e – Orvel",
       {"title https://app.example/e – Orvel"}},
      {"empty", L"https://app.example/f", L"", {"title "}},
  };
  // Cases run in order against one browser, because each expectation depends on the title told
  // last.
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // On DocumentTitleChanged the browser reads the source and title from the web view; the event
    // itself carries nothing.
    webView->source = c.source;
    webView->title = c.title;
    webView->events.Raise<ICoreWebView2DocumentTitleChangedEventHandler>(
        "DocumentTitleChanged", static_cast<ICoreWebView2*>(webView.get()),
        static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(seen, c.expected);
  }
}

// ---- Page bridge ----------------------------------------------------------------

class BridgeTest : public WebView2BrowserTest {
 protected:
  // Opens the app, makes it the main frame's source, and registers echo. echo records its
  // arguments, throws for "throw", waits on pending for "wait", and otherwise answers {"got":
  // arguments}.
  void SetUp() override {
    WebView2BrowserTest::SetUp();
    Open();
    webView->source = kApp;
    browser->controller()->addJavaScriptHandler(
        QStringLiteral("echo"), [this](QJsonArray arguments) -> QCoro::Task<QJsonValue> {
          calls.push_back(arguments);
          if (arguments.first().toString() == QLatin1String("throw"))
            throw std::runtime_error("the handler failed");
          if (arguments.first().toString() == QLatin1String("wait")) {
            auto future = pending.future();
            co_return co_await std::move(future);
          }
          co_return QJsonObject{{QStringLiteral("got"), arguments}};
        });
  }
  // Builds a call message. Its arguments go as JSON text inside a string field, not as a JSON
  // array.
  QJsonObject Call(const char* document, int id, const QString& argument) {
    return {{"orvelBridge", "call"},
            {"document", document},
            {"id", id},
            {"name", "echo"},
            {"arguments", QString::fromUtf8(
                              QJsonDocument(QJsonArray{argument}).toJson(QJsonDocument::Compact))}};
  }
  // A hello announces the document id that later calls and replies carry.
  QJsonObject Hello(const char* document) {
    return {{"orvelBridge", "hello"}, {"document", document}};
  }

  std::vector<QJsonArray> calls;
  // Tests resolve it to finish a "wait" call.
  Promise<QJsonValue> pending;
};

TEST_F(BridgeTest, AHandlerRoundTrip) {
  // The hello comes before any call, and the call carries the same document id.
  PageMessage(kApp, Hello("doc-1"));
  PageMessage(kApp, Call("doc-1", 1, QStringLiteral("hi")));
  ASSERT_EQ(calls.size(), 1u);
  const auto replies = Posted();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].value("document").toString(), QStringLiteral("doc-1"));
  EXPECT_EQ(replies[0].value("id").toInt(), 1);
  EXPECT_TRUE(replies[0].value("ok").toBool());
  // The payload is the handler's answer as compact JSON text.
  EXPECT_EQ(replies[0].value("payload").toString(), QStringLiteral(R"({"got":["hi"]})"));
}

TEST_F(BridgeTest, CallsNotHonoured) {
  struct Case {
    const char* name;
    std::wstring mainFrame;
    std::wstring sender;
  };
  // The first case fails the host check. In the other two the sender is not the main frame's
  // source, even when its host is app.example.
  const Case cases[] = {
      {"another origin in the main frame", L"https://evil.example/", L"https://evil.example/"},
      {"a sub-frame of the app", kApp, L"https://app.example/frame.html"},
      {"a sub-frame from elsewhere", kApp, L"https://evil.example/frame.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webView->posted.clear();
    webView->source = c.mainFrame;
    PageMessage(c.sender, Hello("doc-x"));
    PageMessage(c.sender, Call("doc-x", 3, QStringLiteral("hi")));
    // The handler never runs for a refused call.
    EXPECT_TRUE(calls.empty());
    const auto replies = Posted();
    // A refused call still gets exactly one reply: ok false, with kRefused as the payload.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].value("ok").toBool());
    EXPECT_EQ(replies[0].value("payload").toString(), PageBridge::kRefused);
  }
}

TEST_F(BridgeTest, AnAnswerAfterANewDocumentIsDropped) {
  PageMessage(kApp, Hello("doc-1"));
  PageMessage(kApp, Call("doc-1", 1, QStringLiteral("wait")));
  PageMessage(kApp, Hello("doc-2"));  // the page moved on
  pending.resolve(QJsonValue(42));
  // The answer for doc-1 arrives after doc-2's hello, so nothing is posted.
  EXPECT_TRUE(webView->posted.empty());
  // The new document's own call is answered.
  PageMessage(kApp, Call("doc-2", 1, QStringLiteral("again")));
  // A call from the current document, doc-2, is answered.
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].value("document").toString(), QStringLiteral("doc-2"));
}

TEST_F(BridgeTest, AHandlersExceptionRejectsThePagesPromise) {
  PageMessage(kApp, Hello("doc-1"));
  PageMessage(kApp, Call("doc-1", 9, QStringLiteral("throw")));
  const auto replies = Posted();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].value("ok").toBool());
  // The exception's what() becomes the payload, with ok false.
  EXPECT_EQ(replies[0].value("payload").toString(), QStringLiteral("the handler failed"));
}

TEST_F(BridgeTest, AnAnswerAfterCloseIsNotPosted) {
  PageMessage(kApp, Hello("doc-1"));
  PageMessage(kApp, Call("doc-1", 1, QStringLiteral("wait")));
  auto closed = std::make_shared<Outcome>();
  Track(browser->close(), closed);
  // The handler finishes after close, so nothing is posted.
  pending.resolve(QJsonValue(1));
  EXPECT_TRUE(webView->posted.empty());
}

// An encoded handler's answer goes to the page as it was given; one larger
// than a part goes in parts, each when the page asks for the next, never
// cut inside a character, and only to the document that asked.
TEST_F(BridgeTest, ALargeEncodedAnswerGoesInPartsTheDocumentAsksFor) {
  // A JSON string of more than two parts, with a two-byte character across
  // the first part's end.
  QByteArray text = "\"";
  while (text.size() < PageBridge::kPartBytes - 1) text += "12,";
  // Worked example: with a kPartBytes of 8, bytes 0 to 6 are the quote and digits, and the
  // two-byte character takes bytes 7 and 8, one in each part.
  text.truncate(PageBridge::kPartBytes - 1);
  text += QByteArray("\xd8\xa7", 2);  // starts at the part's last byte
  while (text.size() < 2 * PageBridge::kPartBytes + 10) text += "34,";
  text += "\"";
  // The lambda copies text on each call, so changing text later changes the next answer.
  browser->controller()->addEncodedJavaScriptHandler(
      QStringLiteral("file"),
      [&text](QJsonArray) -> QCoro::Task<QByteArray> { co_return QByteArray(text); });
  const auto call = [](const char* document, int id) {
    return QJsonObject{{"orvelBridge", "call"},
                       {"document", document},
                       {"id", id},
                       {"name", "file"},
                       {"arguments", "[]"}};
  };
  // Asks for the next part of answer id, for the given document.
  const auto next = [](const char* document, int id) {
    return QJsonObject{{"orvelBridge", "next"}, {"document", document}, {"id", id}};
  };

  PageMessage(kApp, Hello("doc-1"));
  PageMessage(kApp, call("doc-1", 1));
  QString joined;
  // Each round expects one more posted message. Parts go as "part" messages until the last one,
  // which is the "reply" with ok true.
  for (int part = 0;; ++part) {
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), static_cast<size_t>(part + 1));
    const QJsonObject& last = posted.back();
    EXPECT_EQ(last.value("document").toString(), QStringLiteral("doc-1"));
    EXPECT_EQ(last.value("id").toInt(), 1);
    joined += last.value("payload").toString();
    if (last.value("orvelBridge").toString() == QLatin1String("reply")) {
      EXPECT_TRUE(last.value("ok").toBool());
      EXPECT_EQ(part, 2) << "three parts";
      break;
    }
    ASSERT_EQ(last.value("orvelBridge").toString(), QStringLiteral("part"));
    // No replacement character means no part was cut inside the two-byte character.
    EXPECT_FALSE(last.value("payload").toString().contains(QChar::ReplacementCharacter));
    PageMessage(L"https://app.example/other", next("doc-1", 1));  // not the main frame
    PageMessage(kApp, next("doc-2", 1));                          // not the document
    ASSERT_EQ(Posted().size(), static_cast<size_t>(part + 1)) << "only the document asks";
    PageMessage(kApp, next("doc-1", 1));
  }
  // The joined parts give back the text byte for byte.
  EXPECT_EQ(joined.toUtf8(), text);

  // A new document drops what is left of an earlier one's answer.
  webView->posted.clear();
  // A second call from doc-1 is answered with its first part only.
  PageMessage(kApp, call("doc-1", 2));
  ASSERT_EQ(Posted().size(), 1u);
  // doc-2's hello drops the rest of doc-1's answer: neither document's next brings another part.
  PageMessage(kApp, Hello("doc-2"));
  PageMessage(kApp, next("doc-1", 2));
  PageMessage(kApp, next("doc-2", 2));
  EXPECT_EQ(Posted().size(), 1u);

  // A small answer goes whole, as the reply.
  text = "[1,2]";
  webView->posted.clear();
  PageMessage(kApp, call("doc-2", 3));
  ASSERT_EQ(Posted().size(), 1u);
  // An answer that fits in one part is posted as a reply, not a part.
  EXPECT_EQ(Posted()[0].value("orvelBridge").toString(), QStringLiteral("reply"));
  EXPECT_EQ(Posted()[0].value("payload").toString(), QStringLiteral("[1,2]"));
}

// ---- DevTools protocol ----------------------------------------------------------

TEST_F(WebView2BrowserTest, DevToolsCommandsAnswerFailOrRunOutOfTime) {
  Open();
  // The controller is borrowed from the browser and is used only while the browser is open.
  auto* c = browser->controller();
  struct Case {
    const char* name;
    HRESULT code;
    const wchar_t* json;  // null: no answer
    const char* error;    // empty: answered
  };
  const Case cases[] = {
      {"answered", S_OK, LR"({"ok":true})", ""},
      {"an error answer", E_FAIL, LR"({"code":-32601,"message":"'Nope.nope' wasn't found"})",
       "Nope.nope failed: 'Nope.nope' wasn't found"},
      {"no answer within the limit", S_OK, nullptr,
       "The DevTools command Nope.nope did not answer in time."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    webView->devToolsCalls.clear();
    auto outcome = std::make_shared<Outcome>();
    auto value = std::make_shared<QJsonValue>();
    // The parameters reach the web view as compact JSON text.
    TrackValue(c->callDevToolsProtocolMethod(QStringLiteral("Nope.nope"), QJsonObject{{"x", 1}}),
               outcome, value);
    ASSERT_EQ(webView->devToolsCalls.size(), 1u);
    EXPECT_EQ(Narrow(webView->devToolsCalls[0].parameters), R"({"x":1})");
    if (k.json) {
      webView->devToolsCalls[0].handler->Invoke(k.code, k.json);
    } else {
      // The limit is 15 seconds of the fixture's clock. At 14999 ms the command is still pending;
      // one more millisecond fails it.
      clock.advance(std::chrono::milliseconds(14999));
      EXPECT_FALSE(outcome->done);
      clock.advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, k.error);
    // An empty error string marks the answered case, the only one whose value is read.
    if (!*k.error) {
      EXPECT_EQ(value->toObject().value("ok").toBool(), true);
    }
  }
}

TEST_F(WebView2BrowserTest, DevToolsEventListenersShareOneReceiverPerEvent) {
  Open();
  auto* c = browser->controller();
  std::vector<std::string> heard;
  for (const char* who : {"first", "second"}) {
    auto added = std::make_shared<Outcome>();
    Track(c->addDevToolsProtocolEventListener(
              QStringLiteral("Network.requestWillBeSent"),
              [&heard, who](QJsonValue p) {
                heard.push_back(std::string(who) + " " +
                                p.toObject().value("requestId").toString().toStdString());
              }),
          added);
    ASSERT_EQ(added->error, "");
  }
  // Two listeners for one event share one receiver, with one handler registered on it.
  EXPECT_EQ(webView->receivers[L"Network.requestWillBeSent"]->events.Count(), 1u);
  webView->RaiseDevToolsEvent(L"Network.requestWillBeSent", LR"({"requestId":"7"})");
  // Listeners are called in the order they were added.
  EXPECT_EQ(heard, (std::vector<std::string>{"first 7", "second 7"}));
}

TEST_F(WebView2BrowserTest, ConsoleMessagesComeFromTheDevToolsProtocol) {
  Open();
  // Runtime.enable is the first DevTools command after opening.
  ASSERT_FALSE(webView->devToolsCalls.empty());
  EXPECT_EQ(Narrow(webView->devToolsCalls[0].method), "Runtime.enable");
  // A console call's message joins its arguments with spaces: the value of a string or number, the
  // description of an object. The level comes from type, and the source and line from the first
  // call frame.
  webView->RaiseDevToolsEvent(
      L"Runtime.consoleAPICalled",
      LR"({"type":"warning","args":[{"type":"string","value":"login failed"},{"type":"number","value":3},{"type":"object","description":"Object"}],"stackTrace":{"callFrames":[{"url":"https://app.example/a.js","lineNumber":9}]}})");
  webView->RaiseDevToolsEvent(
      L"Runtime.exceptionThrown",
      LR"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"TypeError: x is undefined"},"url":"https://app.example/b.js","lineNumber":0}})");
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].level, platform::ConsoleMessage::Level::Warning);
  EXPECT_EQ(console[0].message, QStringLiteral("login failed 3 Object"));
  EXPECT_EQ(console[0].source, QStringLiteral("https://app.example/a.js"));
  EXPECT_EQ(console[0].line, 10);
  EXPECT_EQ(console[1].level, platform::ConsoleMessage::Level::Error);
  EXPECT_EQ(console[1].message, QStringLiteral("TypeError: x is undefined"));
  EXPECT_EQ(console[1].line, 1);
}

// ---- Suspension, permissions, full screen --------------------------------------

TEST_F(WebView2BrowserTest, SuspensionHidesFirstAndResumesBeforeShowing) {
  platform::BrowserSettings shown;
  shown.hidden = false;
  // Opened shown, so pausing has something to hide.
  Open(shown);
  auto* c = browser->controller();
  webView->log->clear();
  auto paused = std::make_shared<Outcome>();
  // pause hides the web view first, then calls TrySuspend and waits for its handler.
  Track(c->pause(), paused);
  EXPECT_FALSE(paused->done) << "until WebView2 answers";
  // suspending is the handler that TrySuspend was given. TRUE means the page was suspended.
  webView->suspending->Invoke(S_OK, TRUE);
  ASSERT_TRUE(paused->done);
  EXPECT_EQ(paused->error, "");
  // A settings update while suspended does not show (and so resume) it.
  auto updated = std::make_shared<Outcome>();
  Track(browser->setSettings(shown), updated);
  auto resumed = std::make_shared<Outcome>();
  Track(c->resume(), resumed);
  EXPECT_EQ(resumed->error, "");
  // Resume goes before put_IsVisible 1, and the update made while suspended logged nothing.
  EXPECT_EQ(*webView->log, (std::vector<std::string>{"put_IsVisible 0", "TrySuspend", "Resume",
                                                     "put_IsVisible 1"}));

  // Refused: the web view is shown again and the pause fails.
  webView->log->clear();
  auto refused = std::make_shared<Outcome>();
  Track(c->pause(), refused);
  // FALSE means not suspended: the view is shown again and the pause fails.
  webView->suspending->Invoke(S_OK, FALSE);
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(refused->error, "WebView2 refused to suspend the page.");
  EXPECT_EQ(*webView->log,
            (std::vector<std::string>{"put_IsVisible 0", "TrySuspend", "put_IsVisible 1"}));
}

TEST_F(WebView2BrowserTest, APermissionIsAnsweredLateThroughTheDeferral) {
  using R = std::optional<platform::PermissionResponse>;
  struct Case {
    const char* name;
    R answer;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  // nullopt maps to DEFAULT, which leaves the choice to WebView2.
  const Case cases[] = {
      {"granted", platform::PermissionResponse::Grant, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {"denied", platform::PermissionResponse::Deny, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"left to the browser", std::nullopt, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
  };
  // Replaced before each raise, so a case never awaits a promise that an earlier case already
  // resolved.
  Promise<R> answer;
  std::vector<platform::PermissionRequest> asked;
  events.permissionRequest = [&](platform::PermissionRequest request) -> QCoro::Task<R> {
    asked.push_back(request);
    auto future = answer.future();
    co_return co_await std::move(future);
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = Promise<R>();
    asked.clear();
    auto args =
        Make<FakePermissionArgs>(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"https://app.example/");
    webView->events.Raise<ICoreWebView2PermissionRequestedEventHandler>(
        "PermissionRequested", static_cast<ICoreWebView2*>(webView.get()), args.get());
    ASSERT_EQ(asked.size(), 1u);
    // The permission kind is told as its name less its prefix.
    EXPECT_EQ(asked[0].resources, QStringList{QStringLiteral("MICROPHONE")});
    EXPECT_EQ(args->deferral->completed, 0) << "WebView2 waits";
    answer.resolve(c.answer);
    // The state is set from the answer, and the deferral is completed exactly once.
    EXPECT_EQ(args->state, c.state);
    EXPECT_EQ(args->deferral->completed, 1);
  }

  // The browser closed before the answer: nothing is set, nothing breaks.
  answer = Promise<R>();
  auto args =
      Make<FakePermissionArgs>(COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://app.example/");
  webView->events.Raise<ICoreWebView2PermissionRequestedEventHandler>(
      "PermissionRequested", static_cast<ICoreWebView2*>(webView.get()), args.get());
  // The browser is destroyed while the policy waits. The later answer sets no state, and args and
  // deferral drop back to the test's own references.
  browser.reset();
  answer.resolve(platform::PermissionResponse::Grant);
  EXPECT_EQ(args->statesSet, 0);
  EXPECT_EQ(args->references(), 1u);
  EXPECT_EQ(args->deferral->references(), 1u);
}

TEST_F(WebView2BrowserTest, FullScreenFollowsTheDocument) {
  Open();
  // Each change raises the event, and the browser reads fullScreen from the web view.
  for (BOOL contains : {TRUE, FALSE}) {
    webView->fullScreen = contains;
    webView->events.Raise<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
        "ContainsFullScreenElementChanged", static_cast<ICoreWebView2*>(webView.get()),
        static_cast<IUnknown*>(nullptr));
  }
  // browserCreated comes from Open, followed by one event per change.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"browserCreated", "enterFullscreen", "exitFullscreen"}));
}

// ---- The runtime's version --------------------------------------------------------

TEST(WebView2BrowserFactoryTest, TheAvailableVersionIsAbsentWithoutARuntime) {
  struct Case {
    const char* name;
    HRESULT result;
    std::wstring version;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"installed", S_OK, L"131.0.2903.40", QStringLiteral("131.0.2903.40")},
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"", std::nullopt},
      {"no loader", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"", std::nullopt},
  };
  // The factory takes a clock; no time is advanced here.
  orvel::testing::FakeClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once moved in, the api belongs to the factory.
    auto api = std::make_unique<FakeApi>();
    api->versionResult = c.result;
    api->version = c.version;
    // The two functions return no window and an empty string. The version lookup finishes with
    // them as they are.
    WebView2BrowserFactory factory(
        std::move(api), clock, [] { return HWND(nullptr); }, [] { return QString(); });
    auto outcome = std::make_shared<Outcome>();
    auto version = std::make_shared<std::optional<QString>>();
    TrackValue(factory.getAvailableBrowserVersion(), outcome, version);
    // The lookup ends without waiting on anything.
    ASSERT_TRUE(outcome->done);
    // A failed lookup, whether there is no runtime or no loader, gives nullopt rather than an
    // empty string.
    EXPECT_EQ(*version, c.expected);
  }
}

}  // namespace
