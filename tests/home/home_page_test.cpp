/*
 * Drives HomePage through a fake browser factory, a fake host channel, a fake clock and
 * temp-folder preferences, with LOCALAPPDATA pointed at a temporary root so that the startup
 * diagnostics log lands there and can be read back with log() and count(). Each test calls
 * createPage first, which makes the factory open a browser, and then createBrowser, which fires
 * the engine's created event. It then checks the settings the page applied to the browser, the
 * controller calls, the host methods invoked and the log lines. browser() and controller() are
 * valid only after createPage has run, because they dereference the factory's last browser.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "about/app_about_dialog.h"
#include "common/async.h"
#include "common/shared_preferences.h"
#include "common/startup_diagnostics.h"
#include "fake_clock.h"
#include "home/home_native_web_view.h"
#include "home/home_page.h"
#include "home_fakes.h"
#include "startup_log.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::HomePage;
using orvel::StartupDiagnostics;
using orvel::codec::EncodableValue;
using orvel::testing::FakeBrowser;
using orvel::testing::FakeClock;

namespace {

// The host app.example.com is the one isAppUrl accepts, and withQueryParameters adds
// device_type=desktop, so the browser opens kAppUrl + "?device_type=desktop".
const QString kAppUrl = "https://app.example.com";

// A home page over a fake browser, a fake host and a fake clock, with the
// diagnostics log in a private folder.
class HomePageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is kept so TearDown can restore it; the new value must be set before
    // initialize, which resolves the log folder from the environment.
    m_saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    // Clearing before initialize drops any diagnostics state left over from an earlier test in the
    // same process.
    StartupDiagnostics::resetForTesting();
    StartupDiagnostics::initialize();
    // These are the default host answers: the window is adopted, not minimized, and the fullscreen
    // calls answer with an empty value. Tests override them before createPage, or erase one so
    // that the query fails.
    m_host.answers["configureNativeWebViewHost"] = EncodableValue(true);
    m_host.answers["isWindowMinimized"] = EncodableValue(false);
    m_host.answers["enterVideoFullscreen"] = EncodableValue();
    m_host.answers["exitVideoFullscreen"] = EncodableValue();
  }
  void TearDown() override {
    // The page goes first, while the environment and diagnostics still point at this test's folder
    // and before the fakes it holds pointers to are destroyed.
    m_page.reset();
    qputenv("LOCALAPPDATA", m_saved);
    StartupDiagnostics::resetForTesting();
  }

  // `parent`: the main window the page lives in, as in the product.
  void createPage(QWidget* parent = nullptr) {
    orvel::HomePageServices services;
    services.clock = &m_clock;
    services.browserFactory = &m_factory;
    services.hostChannel = &m_host;
    services.appUrl = kAppUrl;
    services.withQueryParameters = [](const QUrl& url) {
      QUrl out = url;
      QUrlQuery query(url);
      if (!query.hasQueryItem("device_type")) query.addQueryItem("device_type", "desktop");
      out.setQuery(query);
      return out;
    };
    services.isAppUrl = [](const QUrl& url) { return url.host() == "app.example.com"; };
    // Nothing of the machine: no network, no real user folders.
    services.preferences = &m_preferences;
    // Every version fetch answers 404 with no body, so the web build refresh never finds a version
    // file and no request leaves the machine.
    services.fetchVersionFile = [](QUrl) -> QCoro::Task<orvel::WebBuildRefresh::VersionResponse> {
      co_return orvel::WebBuildRefresh::VersionResponse{404, {}};
    };
    const QString downloads = m_root.path() + "/downloads";
    services.downloadStorage = [downloads]() -> std::optional<QString> { return downloads; };
    // Each title the page sets is appended, so m_titles.back() is always the current window title.
    services.setWindowTitle = [this](const QString& title) { m_titles << title; };
    m_page = std::make_unique<HomePage>(
        orvel::HomePageInputs{"v2_id", "pc", "3.1.40", "desktop", "windows", "Debian 12"}, services,
        parent);
    m_page->resize(800, 600);
    m_page->show();
    // The browser is opened on the first processed frame, which sets m_factory.last; the assertion
    // catches a page that never asked the factory.
    QApplication::processEvents();  // the first frame: the browser opens
    ASSERT_NE(m_factory.last, nullptr);
  }
  FakeBrowser& browser() { return *m_factory.last; }
  orvel::testing::FakeController& controller() { return browser().controllerObject; }
  // The browser exists: created event, host adoption, first sync.
  void createBrowser() {
    // After the created event the page asks the host to adopt the window
    // (configureNativeWebViewHost) and syncs the frame, and processEvents lets those queued steps
    // run.
    browser().events.browserCreated();
    QApplication::processEvents();
  }
  // The log file is reread on every call. filter matches substrings, so count("X") also counts
  // lines that carry a prefix before X.
  QStringList log() const { return orvel::testing::startupLogMessages(m_root.path()); }
  int count(const QString& message) const { return log().filter(message).size(); }

  QTemporaryDir m_root;
  QByteArray m_saved;
  FakeClock m_clock;
  orvel::testing::FakeBrowserFactory m_factory;
  orvel::testing::FakeHostChannel m_host;
  orvel::SharedPreferencesService m_preferences{m_root.path() + "/prefs"};
  std::unique_ptr<HomePage> m_page;
  QStringList m_titles;  // the window's titles, oldest first
};

// ---- the browser window --------------------------------------------------------

TEST_F(HomePageFixture, OpensHiddenThenShowsOnceTheHostAdoptedIt) {
  createPage();
  // The first settings the browser gets are hidden, and they stay that way until the host has
  // adopted the window.
  ASSERT_TRUE(browser().openedWith);
  EXPECT_EQ(browser().openedWith->url.toString(), kAppUrl + "?device_type=desktop");
  ASSERT_EQ(browser().settingsApplied.size(), 1u);
  EXPECT_TRUE(browser().settingsApplied[0].hidden);

  createBrowser();
  EXPECT_EQ(m_host.invoked.back(), "configureNativeWebViewHost");
  EXPECT_TRUE(m_page->nativeWebView()->browserReady());
  ASSERT_GE(browser().settingsApplied.size(), 2u);
  EXPECT_FALSE(browser().settingsApplied.back().hidden);
  // The visible frame is the page's own area, 800 by 600 from createPage, placed at the origin.
  EXPECT_EQ(browser().settingsApplied.back().windowFrame, QRect(0, 0, 800, 600));
  EXPECT_EQ(count("WebView2 controller created."), 1);
  // Handler calls are honoured only on the configured site.
  EXPECT_TRUE(browser().options.handlerCallsAllowed(QUrl(kAppUrl + "/courses")));
  EXPECT_FALSE(browser().options.handlerCallsAllowed(QUrl("https://evil.example/")));
  // The navigation policy's answer known at once, for a browser that must
  // answer inside its engine's event: the site's address as it is, yes;
  // another site, which the policy opens elsewhere, only by asking.
  ASSERT_TRUE(browser().options.immediateNavigationDecision);
  orvel::platform::NavigationAction action;
  action.request.url = browser().openedWith->url;
  // The exact URL the browser opened is allowed synchronously, while a foreign URL gives nullopt,
  // which sends the decision to the asynchronous policy.
  EXPECT_EQ(browser().options.immediateNavigationDecision(action),
            orvel::platform::NavigationDecision::Allow);
  action.request.url = QUrl("https://other.example/");
  EXPECT_EQ(browser().options.immediateNavigationDecision(action), std::nullopt);
}

// The window is titled after the page: the product's name until the page
// has a title of its own, and whenever it has none.
TEST_F(HomePageFixture, TheWindowTitleFollowsThePage) {
  createPage();
  // Before the browser reports a title, the window already carries the fallback product name.
  EXPECT_EQ(m_titles, QStringList{"Orvel"});
  createBrowser();
  struct Case {
    QString page;
    QString window;
  } cases[] = {
      {"Courses", "Courses"},
      {QString::fromUtf8("دوره‌ها - اورل"),
       QString::fromUtf8("دوره‌ها - اورل")},
      {"", "Orvel"},
      {"  \n ", "Orvel"},
      {" Lesson 2 ", "Lesson 2"},
  };
  // Each page title maps to the window title in the case table: surrounding whitespace is trimmed,
  // and an empty or whitespace-only title falls back to the product name.
  for (const auto& c : cases) {
    browser().events.titleChanged(c.page);
    EXPECT_EQ(m_titles.back(), c.window) << c.page.toStdString();
  }
}

TEST_F(HomePageFixture, OpenFailuresAreReported) {
  struct Case {
    const char* name;
    std::function<void(FakeBrowser&)> configure;
    bool adopt;
    const char* message;
  };
  // The three cases are an open that fails, an engine that never produces a controller, and a host
  // that refuses to adopt the window; each must log exactly one failure line carrying its own
  // reason.
  const Case cases[] = {
      {"openFails", [](FakeBrowser& b) { b.failOpen = true; }, true, "WebView2 runtime missing"},
      {"noController", [](FakeBrowser& b) { b.withController = false; }, true,
       "The native Windows WebView2 controller was not created."},
      {"hostDoesNotAdopt", {}, false, "The native Windows WebView host was not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the page first makes createPage ask the factory for a new browser, so the case's
    // configure hook applies to it.
    m_page.reset();
    m_factory.configure = c.configure;
    m_host.answers["configureNativeWebViewHost"] = EncodableValue(c.adopt);
    createPage();
    // A browser whose open failed never fires a created event, so createBrowser runs only for the
    // cases that got past opening.
    if (browser().isOpen()) createBrowser();
    EXPECT_EQ(count(QString("Native Windows WebView2 host failed. | ") + c.message), 1);
    EXPECT_FALSE(m_page->nativeWebView()->browserReady());
    // On any of these failures the browser is never shown: every settings snapshot it received is
    // hidden.
    for (const auto& s : browser().settingsApplied) EXPECT_TRUE(s.hidden);
  }
}

TEST_F(HomePageFixture, TheFrameFollowsTheAreaOncePerFrame) {
  createPage();
  createBrowser();
  const size_t before = browser().settingsApplied.size();
  // Two resizes in the same turn coalesce into a single settings update carrying the final size,
  // 1000 by 700, which is why the count is before + 1 and not before + 2.
  m_page->resize(900, 650);
  m_page->resize(1000, 700);
  QApplication::processEvents();
  ASSERT_EQ(browser().settingsApplied.size(), before + 1);
  EXPECT_EQ(browser().settingsApplied.back().windowFrame, QRect(0, 0, 1000, 700));
  // Resizing to the current size queues no update, so the count stays at before + 1.
  m_page->resize(1000, 700);  // same size: nothing
  QApplication::processEvents();
  EXPECT_EQ(browser().settingsApplied.size(), before + 1);
}

TEST_F(HomePageFixture, AFailureHidesTheBrowserAndItsEndShowsItAgain) {
  createPage();
  createBrowser();
  // A shown error hides the browser, and the next load start clears the error and shows it again.
  m_page->failure().showWebViewError("broken", QUrl(kAppUrl));
  QApplication::processEvents();
  EXPECT_TRUE(browser().settingsApplied.back().hidden);
  EXPECT_FALSE(m_page->browserVisible());
  browser().events.loadStart(QUrl(kAppUrl));
  QApplication::processEvents();
  EXPECT_FALSE(browser().settingsApplied.back().hidden);
}

TEST_F(HomePageFixture, ABrowserExitIsReportedOnlyWhileVisible) {
  createPage();
  createBrowser();
  // With the about dialog open and the context rebuilt, the page counts the browser as not
  // visible, so its exit is not logged as a failure.
  m_page->aboutDialogOpen = true;
  m_page->context().rebuild();
  browser().events.browserExit();
  EXPECT_EQ(count("The native Windows WebView2 process exited unexpectedly."), 0);

  // A fresh page without the dialog is visible, so the same exit is logged once with the failure
  // prefix.
  m_page.reset();
  createPage();
  createBrowser();
  browser().events.browserExit();
  EXPECT_EQ(count("Native Windows WebView2 host failed. | The native Windows WebView2 process "
                  "exited unexpectedly."),
            1);
}

// ---- load events ------------------------------------------------------------------

TEST_F(HomePageFixture, ACompletedNavigationIsLoggedInOrder) {
  createPage();
  createBrowser();
  browser().events.loadStart(QUrl(kAppUrl + "/?device_id=secret"));
  EXPECT_TRUE(m_page->loadEvents().loading());
  // The repeated 10% is logged once, so the sequence holds only 10% and 45%.
  for (int progress : {10, 10, 45}) browser().events.progress(progress);
  browser().events.loadStop(QUrl(kAppUrl + "/?device_id=secret"));
  QApplication::processEvents();
  EXPECT_FALSE(m_page->loadEvents().loading());
  EXPECT_TRUE(m_page->watchdog().firstNavigationCompleted);
  // Completing the first navigation starts the blank-page check.
  EXPECT_TRUE(m_page->watchdog().blankPageTimerActive());

  QStringList lines = log().filter(QRegularExpression("^WebView"));
  // The diagnostics are enabled before the browser navigates and reports
  // itself created.
  EXPECT_EQ(
      lines,
      (QStringList{"WebView2 startup network diagnostics enabled.", "WebView2 controller created.",
                   "WebView main navigation started: https://app.example.com/.",
                   "WebView2 navigation progress: 10%.", "WebView2 navigation progress: 45%.",
                   "WebView main navigation stopped: https://app.example.com/.",
                   "WebView completed its first navigation."}));
  EXPECT_FALSE(log().join('\n').contains("secret"));
}

TEST_F(HomePageFixture, TheLoadingLimitCountsFromTheLastNavigationStart) {
  createPage();
  createBrowser();
  // Setting the controller's URL gives the timeout failure the address it reports as failedUrl.
  controller().url = QUrl(kAppUrl + "/slow");
  // A first navigation completed: the start-up watchdog stays out of it.
  m_page->watchdog().firstNavigationCompleted = true;
  browser().events.loadStart(QUrl(kAppUrl + "/slow"));
  // The second start restarts the 150 second limit: it fires at 100 s + 150 s and not at 150 s, so
  // 149999 ms after the restart shows nothing and one more millisecond shows the error.
  m_clock.advance(100s);
  browser().events.loadStart(QUrl(kAppUrl + "/slow"));
  m_clock.advance(149999ms);
  EXPECT_FALSE(m_page->failure().errorMessage());
  m_clock.advance(1ms);
  ASSERT_TRUE(m_page->failure().errorMessage());
  // The localized timeout message.
  EXPECT_EQ(*m_page->failure().errorMessage(),
            QString::fromUtf8("زمان بارگذاری صفحه بیش از حد طول کشید."));
  EXPECT_EQ(m_page->failure().failedUrl(), QUrl(kAppUrl + "/slow"));
}

TEST_F(HomePageFixture, AFailureShownDuringLoadingStaysAfterTheStop) {
  createPage();
  createBrowser();
  browser().events.loadStart(QUrl(kAppUrl));
  // The error is shown between start and stop; the stop keeps it, does not mark the first
  // navigation complete and starts no blank-page timer.
  m_page->failure().showWebViewError("502: Bad Gateway", QUrl(kAppUrl));
  browser().events.loadStop(QUrl(kAppUrl));
  QApplication::processEvents();
  EXPECT_TRUE(m_page->failure().errorMessage());
  EXPECT_FALSE(m_page->watchdog().firstNavigationCompleted);
  EXPECT_FALSE(m_page->watchdog().blankPageTimerActive());
  EXPECT_EQ(count("WebView completed its first navigation."), 0);
}

TEST_F(HomePageFixture, RetryReloadsOrLoadsTheFailedAddress) {
  struct Case {
    const char* name;
    QString current;
    bool failNext;
    std::string expectedCall;
    bool failureAfter;
  };
  // When the current address equals the failed one, retry reloads; when it differs, retry loads
  // the failed address with the query parameters added; when the controller refuses the reload,
  // its error is shown and retrying ends at once.
  const Case cases[] = {
      {"sameAddressReloads", kAppUrl + "/a", false, "reload", false},
      {"otherAddressLoadsWithQuery", kAppUrl + "/b", false,
       "load https://app.example.com/a?device_type=desktop", false},
      {"failingRetryShowsItsError", kAppUrl + "/a", true, "reload", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_page.reset();
    createPage();
    createBrowser();
    controller().url = QUrl(c.current);
    controller().failNext = c.failNext;
    m_page->failure().showWebViewError("broken", QUrl(kAppUrl + "/a"));
    // syncWait runs the retry task until it has finished, so the controller call it makes is
    // already recorded.
    orvel::testing::syncWait(m_page->loadEvents().retryWebView());
    ASSERT_FALSE(controller().calls.empty());
    EXPECT_EQ(controller().calls.back(), c.expectedCall);
    if (c.failureAfter) {
      EXPECT_EQ(m_page->failure().errorMessage(), QString("reload refused"));
      EXPECT_FALSE(m_page->failure().retrying);
    } else {
      // A successful retry keeps retrying set until the next load stop arrives.
      EXPECT_TRUE(m_page->failure().retrying);  // until the next load stop
      browser().events.loadStop(QUrl(c.current));
      QApplication::processEvents();
      EXPECT_FALSE(m_page->failure().retrying);
    }
  }
}

TEST_F(HomePageFixture, RetryWithoutABrowserDoesNothing) {
  // With the open failing there is no controller, so retry leaves the error in place and never
  // marks itself retrying.
  m_factory.configure = [](FakeBrowser& b) { b.failOpen = true; };
  createPage();
  m_page->failure().showWebViewError("broken", QUrl(kAppUrl));
  orvel::testing::syncWait(m_page->loadEvents().retryWebView());
  EXPECT_FALSE(m_page->failure().retrying);
  EXPECT_TRUE(m_page->failure().errorMessage());
}

// ---- suspension and the host channel ----------------------------------------------------

TEST_F(HomePageFixture, AProgramStartedMinimisedPausesTheBrowserOnceItExists) {
  // The host reports the window minimized before the page exists: suspension knows at once, but
  // pause waits for the controller that createBrowser brings.
  m_host.answers["isWindowMinimized"] = EncodableValue(true);
  createPage();
  EXPECT_TRUE(m_page->suspension().minimized());
  EXPECT_TRUE(controller().calls.empty());
  createBrowser();
  EXPECT_EQ(controller().calls, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(count("WebView2 suspended because the Windows app was minimized."), 1);
}

TEST_F(HomePageFixture, QuickMinimiseAndRestoreRunOnePauseThenOneResume) {
  createPage();
  createBrowser();
  // Holding suspension keeps pause from completing, so the restore is queued behind it. Only pause
  // is called until the first release, then resume runs, and the second release completes it. Each
  // state is logged once and both host calls answer true.
  controller().holdSuspension = true;
  ASSERT_TRUE(m_host.handler);
  auto minimized = m_host.handler({"onWindowMinimized", EncodableValue()});
  auto restored = m_host.handler({"onWindowRestored", EncodableValue()});
  EXPECT_EQ(controller().calls, (std::vector<std::string>{"pause"}));
  controller().releaseSuspension();
  EXPECT_EQ(controller().calls, (std::vector<std::string>{"pause", "resume"}));
  controller().releaseSuspension();
  EXPECT_EQ(orvel::testing::syncWait(std::move(minimized)), EncodableValue(true));
  EXPECT_EQ(orvel::testing::syncWait(std::move(restored)), EncodableValue(true));
  EXPECT_EQ(count("WebView2 suspended because the Windows app was minimized."), 1);
  EXPECT_EQ(count("WebView2 resumed after the Windows app was restored."), 1);
  EXPECT_FALSE(m_page->suspension().suspended());
}

TEST_F(HomePageFixture, HostCallsAreAnsweredAsTheChannelDefines) {
  createPage();
  // Each call runs the host channel's handler for the method, with an empty argument, until it has
  // an answer.
  auto call = [&](const char* method) {
    return orvel::testing::syncWait(m_host.handler({method, EncodableValue()}));
  };
  // reloadWebView answers false while there is no browser. Unknown methods, including the same
  // name in another case, get an empty value, so method names are matched exactly.
  EXPECT_EQ(call("reloadWebView"), EncodableValue(false));  // no browser yet
  EXPECT_EQ(call("somethingElse"), EncodableValue());
  EXPECT_EQ(call("ReloadWebView"), EncodableValue());
  createBrowser();
  EXPECT_EQ(call("reloadWebView"), EncodableValue(true));
  EXPECT_EQ(controller().calls.back(), "reload");
}

TEST_F(HomePageFixture, AFailingMinimisedQueryIsLoggedAndTheBrowserRuns) {
  // Without an answer for isWindowMinimized the initial query fails; this is logged, and the
  // browser is neither paused nor blocked.
  m_host.answers.erase("isWindowMinimized");
  createPage();
  createBrowser();
  EXPECT_EQ(count("Could not read the initial Windows minimized state."), 1);
  EXPECT_TRUE(controller().calls.empty());
}

TEST_F(HomePageFixture, VideoFullScreenGoesToTheHost) {
  createPage();
  createBrowser();
  browser().events.enterFullscreen();
  browser().events.exitFullscreen();
  QApplication::processEvents();
  EXPECT_EQ(std::count(m_host.invoked.begin(), m_host.invoked.end(), "enterVideoFullscreen"), 1);
  EXPECT_EQ(std::count(m_host.invoked.begin(), m_host.invoked.end(), "exitVideoFullscreen"), 1);
}

TEST_F(HomePageFixture, BackGoesBackInsideTheApplicationOnly) {
  createPage();
  createBrowser();
  // At the app root, onWillPop answers true; on a deeper page it answers false after sending the
  // browser back.
  controller().canGoBackValue = true;
  controller().url = QUrl(kAppUrl);
  EXPECT_TRUE(orvel::testing::syncWait(m_page->onWillPop()));
  controller().url = QUrl(kAppUrl + "/courses");
  EXPECT_FALSE(orvel::testing::syncWait(m_page->onWillPop()));
  EXPECT_EQ(controller().calls.back(), "goBack");
}

TEST_F(HomePageFixture, DisposalStopsTimersAndTheHostHandler) {
  createPage();
  createBrowser();
  // The load start arms the loading timer. Freeing the page must clear the host handler and cancel
  // every timer, so advancing past the 150 second limit fires nothing.
  browser().events.loadStart(QUrl(kAppUrl));
  m_page.reset();
  EXPECT_FALSE(m_host.handler);
  m_clock.advance(200s);  // no timer of the page fires into freed memory
  EXPECT_EQ(m_clock.pendingTimers(), 0u);
}

// At session end the main window frees the page while the about dialog is
// open and a script call of the page is still running.
TEST_F(HomePageFixture, DisposalEndsTheAboutDialogAndClosesTheBrowserWhileThePageStillExists) {
  // The page has a parent window here, as the main window is in the product, so the widget tree
  // matters for what the page frees.
  auto window = std::make_unique<QWidget>();
  window->show();
  createPage(window.get());
  createBrowser();
  // Every eval call hangs until it is released, so the bridge script injection after the load stop
  // stays pending.
  controller().hang.insert("eval");
  browser().events.loadStart(QUrl(kAppUrl));
  browser().events.loadStop(QUrl(kAppUrl));
  QApplication::processEvents();
  ASSERT_FALSE(controller().hung.empty());  // the bridge script injection waits on the page

  std::optional<QJsonValue> answer;
  // The spawned coroutine calls the page's context menu handler with "about" and stores its
  // answer; while the dialog is open the answer stays empty.
  orvel::spawn([](QCoro::Task<QJsonValue> call, std::optional<QJsonValue>& into) -> QCoro::Task<> {
    into = co_await std::move(call);
  }(controller().handlers.at("onAppContextMenuAction")(QJsonArray{QStringLiteral("about")}),
                                                                                 answer));
  const auto dialogs = [] {
    int open = 0;
    for (auto* widget : QApplication::allWidgets())
      open += qobject_cast<orvel::AppAboutDialog*>(widget) ? 1 : 0;
    return open;
  };
  // The dialog may appear only a few turns later; ten turns bound the wait.
  for (int turn = 0; turn < 10 && dialogs() == 0; ++turn) QApplication::processEvents();
  ASSERT_EQ(dialogs(), 1);
  EXPECT_FALSE(answer);

  // The browser's end fails its pending calls as the engine's page does.
  browser().onClose = [this] { controller().releaseHung(); };
  m_page.reset();
  EXPECT_EQ(dialogs(), 0);
  EXPECT_TRUE(answer);  // the page's call ended with the page
  // The parent goes only after the page, and processEvents runs any deferred deletions it queued.
  window.reset();
  QApplication::processEvents();
}

// The window closes in the very turn the page asked for the about dialog:
// the opener still waits for the end of the frame when the page is freed,
// and its wait ends into nothing of the page.
TEST_F(HomePageFixture, APageFreedWhileTheAboutDialogWaitsForTheFrameIsNotTouched) {
  createPage();
  createBrowser();
  std::optional<QJsonValue> answer;
  orvel::spawn([](QCoro::Task<QJsonValue> call, std::optional<QJsonValue>& into) -> QCoro::Task<> {
    into = co_await std::move(call);
  }(controller().handlers.at("onAppContextMenuAction")(QJsonArray{QStringLiteral("about")}),
                                                                                 answer));
  // The opener waits for the end of the frame, so no dialog exists yet when the page is freed
  // below.
  EXPECT_FALSE(answer);  // waiting for the end of the frame

  m_page.reset();
  // The opener's wait ends after the page is gone: it answers true and creates no dialog.
  for (int turn = 0; turn < 10 && !answer; ++turn) QApplication::processEvents();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, QJsonValue(true));
  for (auto* widget : QApplication::allWidgets())
    EXPECT_FALSE(qobject_cast<orvel::AppAboutDialog*>(widget));
}

// Nothing decides before the browser's controller exists or after the
// page is gone: the navigation is cancelled, never let through unchecked.
TEST_F(HomePageFixture, NavigationWithoutAControllerIsCancelled) {
  using orvel::platform::NavigationDecision;
  createPage();
  // A copy of the navigation callback is kept so it can still be called after the page is freed.
  auto navigation = browser().events.navigation;
  const auto decide = [&navigation](const char* url) {
    orvel::platform::NavigationAction action;
    action.request.url = QUrl(url);
    action.isForMainFrame = true;
    return orvel::testing::syncWait(navigation(action));
  };
  // Navigations are cancelled with no controller, allowed once the browser exists, and cancelled
  // again after the page is freed.
  EXPECT_EQ(decide("https://app.example.com/?device_type=desktop"), NavigationDecision::Cancel);
  createBrowser();
  EXPECT_EQ(decide("https://app.example.com/?device_type=desktop"), NavigationDecision::Allow);
  m_page.reset();
  EXPECT_EQ(decide("https://app.example.com/?device_type=desktop"), NavigationDecision::Cancel);
}

}  // namespace
