// The web view's health: start-up watchdog and its probes, network
// diagnostics, failure handling and screens, web build refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "accessible_tree.h"
#include "common/shared_preferences.h"
#include "common/startup_diagnostics.h"
#include "fake_clock.h"
#include "health/home_connection_issue.h"
#include "health/startup_probe.h"
#include "home/home_page.h"
#include "home_fakes.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::HomeConnectionIssue;
using orvel::HomePage;
using orvel::StartupDiagnostics;
using orvel::WebBuildRefresh;
using orvel::codec::EncodableValue;
namespace probe = orvel::startup_probe;

namespace {

const QString kAppUrl = "https://app.example.com";

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }
QJsonValue probeText(const char* json) { return QJsonValue(QString::fromUtf8(json)); }

class FakeConnectivity : public orvel::platform::Connectivity {
 public:
  QList<orvel::platform::ConnectionKind> current{orvel::platform::ConnectionKind::Wifi};
  std::function<void(QList<orvel::platform::ConnectionKind>)> listener;
  QCoro::Task<QList<orvel::platform::ConnectionKind>> checkConnectivity() override { co_return current; }
  std::unique_ptr<orvel::platform::ConnectivitySubscription> onConnectivityChanged(
      std::function<void(QList<orvel::platform::ConnectionKind>)> l) override {
    listener = std::move(l);
    return std::make_unique<orvel::platform::ConnectivitySubscription>();
  }
};

// A home page over fakes (browser, host, clock, connectivity, version file)
// with the diagnostics log and the preferences in a private folder.
class HealthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    StartupDiagnostics::resetForTesting();
    StartupDiagnostics::initialize();
    m_host.answers["configureNativeWebViewHost"] = EncodableValue(true);
    m_host.answers["isWindowMinimized"] = EncodableValue(false);
  }
  void TearDown() override {
    // A test may have ended the page itself; its browser is gone with it.
    if (m_page && m_factory.last) controller().releaseHung();
    m_page.reset();
    QApplication::processEvents();
    qputenv("LOCALAPPDATA", m_saved);
    StartupDiagnostics::resetForTesting();
  }

  void createPage() {
    orvel::HomePageServices services;
    services.clock = &m_clock;
    services.browserFactory = &m_factory;
    services.hostChannel = &m_host;
    services.appUrl = kAppUrl;
    services.isAppUrl = [](const QUrl& url) { return url.host() == "app.example.com"; };
    services.connectivity = &m_connectivity;
    services.preferences = &m_preferences;
    const QString downloads = m_root.path() + "/downloads";
    services.downloadStorage = [downloads]() -> std::optional<QString> { return downloads; };
    services.fetchVersionFile = [this](QUrl url) -> QCoro::Task<WebBuildRefresh::VersionResponse> {
      m_fetched.push_back(url);
      co_return m_version;
    };
    m_page = std::make_unique<HomePage>(orvel::HomePageInputs{"v2_id", "pc", "3.1.40", "desktop", "windows", "Debian 12"},
                                        services);
    m_page->resize(800, 600);
    m_page->show();
    QApplication::processEvents();
    ASSERT_NE(m_factory.last, nullptr);
  }
  orvel::testing::FakeController& controller() { return m_factory.last->controllerObject; }
  void createBrowser() {
    m_factory.last->events.browserCreated();
    QApplication::processEvents();
  }
  void loadStart(const QString& url) { m_factory.last->events.loadStart(QUrl(url)); }
  void loadStop(const QString& url) {
    m_factory.last->events.loadStop(QUrl(url));
    QApplication::processEvents();
  }
  void advance(std::chrono::milliseconds by) {
    m_clock.advance(by);
    QApplication::processEvents();
  }
  QStringList log() const {
    QFile file(m_root.path() + "/Orvel/logs/startup.log");
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList messages;
    for (const auto& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      messages << line.section(' ', 1);
    }
    return messages;
  }
  int count(const QString& text) const { return log().filter(text).size(); }
  QString error() const { return m_page->failure().errorMessage().value_or("<none>"); }
  QString logSuffix() const { return ". Diagnostic log: " + StartupDiagnostics::logPath(); }
  std::vector<QString> devToolsMethods() {
    std::vector<QString> methods;
    for (const auto& [method, parameters] : controller().devToolsCalls) methods.push_back(method);
    return methods;
  }

  QTemporaryDir m_root;
  QByteArray m_saved;
  orvel::testing::FakeClock m_clock;
  orvel::testing::FakeBrowserFactory m_factory;
  orvel::testing::FakeHostChannel m_host;
  FakeConnectivity m_connectivity;
  orvel::SharedPreferencesService m_preferences{m_root.path() + "/prefs"};
  WebBuildRefresh::VersionResponse m_version{404, {}};
  std::vector<QUrl> m_fetched;
  std::unique_ptr<HomePage> m_page;
};

// ---- probe rules -------------------------------------------------------------------

TEST(StartupProbe, UsablePagesAndFailureReasons) {
  struct Case {
    const char* probe;  // nullptr: no probe result
    bool urlMissing, progressMissing;
    bool usable;
    QString reason;
  } cases[] = {
      {R"({"readyState":"interactive","bodyTextLength":0,"rootChildren":-1,"appChildren":3})", false, false, true, {}},
      {R"({"readyState":"loading","bodyTextLength":40,"rootChildren":2,"appChildren":-1})", false, false, false,
       "WebView2 did not finish its first navigation"},
      {R"({"readyState":"complete","bodyTextLength":0,"rootChildren":0,"appChildren":-1})", false, false, false,
       "The website loaded but the application did not render content"},
      {R"({"readyState":"complete","bodyTextLength":"12"})", false, false, false,
       "The website loaded but the application did not render content"},
      {nullptr, true, true, false, "WebView2 stopped responding during its first navigation"},
      {nullptr, false, true, false, "WebView2 did not finish its first navigation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe ? c.probe : "no probe");
    const auto parsed = c.probe ? std::optional<QJsonObject>(object(c.probe)) : std::nullopt;
    EXPECT_EQ(probe::isUsable(parsed), c.usable);
    if (!c.usable) EXPECT_EQ(probe::failureReason(c.urlMissing, c.progressMissing, parsed), c.reason);
  }
}

TEST(StartupProbe, OnlyTextHoldingAJsonObjectIsAProbe) {
  EXPECT_FALSE(probe::parse(QJsonValue(3)));
  EXPECT_FALSE(probe::parse(QJsonValue(QJsonObject{{"readyState", "complete"}})));  // not text
  EXPECT_FALSE(probe::parse(probeText("not json")));
  EXPECT_FALSE(probe::parse(probeText("[1,2]")));
  EXPECT_TRUE(probe::parse(probeText("{}")));
}

TEST(StartupProbe, BlankPages) {
  struct Case {
    const char* probe;
    bool blank;
  } cases[] = {
      {R"({"bodyChildren":0,"bodyTextLength":5})", true},
      {R"({"bodyChildren":2,"bodyTextLength":0,"rootChildren":0})", true},
      {R"({"bodyChildren":2,"bodyTextLength":0,"rootChildren":-1,"appChildren":-1})", false},
      {R"({"bodyChildren":2,"bodyTextLength":0,"appChildren":0})", true},
      {R"({"bodyChildren":2,"bodyTextLength":3,"rootChildren":0})", false},
      {R"({})", false},  // defaults: no body (-1), no root, no app
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    EXPECT_EQ(probe::isBlank(object(c.probe)), c.blank);
  }
  EXPECT_EQ(probe::blankPageLine(object(R"({"readyState":"complete","bodyChildren":2})")),
            "Blank-page probe: ready=complete, bodyChildren=2, bodyTextLength=0, rootChildren=-1, appChildren=-1.");
}

TEST(StartupProbe, ScriptLinesShowAtMostTwelveEntries) {
  EXPECT_FALSE(probe::scriptsLine(std::nullopt));
  EXPECT_FALSE(probe::scriptsLine(object(R"({"scripts":"none"})")));
  EXPECT_EQ(*probe::scriptsLine(object(R"({"scripts":[]})")), "WebView startup document contains no script elements.");
  EXPECT_EQ(*probe::scriptsLine(object(
                R"({"scripts":[{"src":"https://app.example.com/a.js?v=1","type":"module","async":false,"defer":true},)"
                R"({"src":""},7]})")),
            "WebView startup scripts: module:https://app.example.com/a.js:async=false:defer=true, "
            "unknown:<invalid URL>:async=unknown:defer=unknown, <invalid script entry>.");
  QJsonArray twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.append(QJsonObject{{"src", QString("https://cdn.example.com/%1.js").arg(i)}, {"type", "classic"},
                              {"async", false}, {"defer", false}});
  }
  const QString line = *probe::scriptsLine(QJsonObject{{"scripts", twenty}});
  EXPECT_EQ(line.count("classic:"), 12);
  EXPECT_TRUE(line.contains("/11.js")) << line.toStdString();
  EXPECT_FALSE(line.contains("/12.js"));
}

// ---- start-up watchdog -------------------------------------------------------------

TEST_F(HealthFixture, NoControllerAfterTwentySecondsShowsTheFailure) {
  m_factory.configure = [](auto& browser) { browser.withController = false; };
  createPage();
  advance(19999ms);
  EXPECT_FALSE(m_page->failure().errorMessage());
  advance(1ms);
  EXPECT_EQ(error(), "WebView2 controller was not created" + logSuffix());
  EXPECT_EQ(count("WebView startup timed out: WebView2 controller was not created."), 1);
}

TEST_F(HealthFixture, HungReadsLeadToOneRecoveryAndThenTheFailure) {
  createPage();
  createBrowser();
  controller().hang = {"progress", "eval"};
  advance(20s);  // the start-up probe starts; both reads hang
  advance(3s);
  advance(3s);
  EXPECT_EQ(count("WebView startup probe could not read navigation progress."), 1);
  EXPECT_EQ(count("WebView startup probe could not inspect the document."), 1);
  EXPECT_EQ(count("WebView startup probe: url=<invalid URL>, progress=unknown, ready=unknown, bodyChildren=unknown, "
                  "bodyTextLength=unknown, rootChildren=unknown, appChildren=unknown."),
            1);
  EXPECT_EQ(count("Attempting one Windows startup recovery by clearing browser cache and service workers."), 1);
  EXPECT_EQ(devToolsMethods(),
            (std::vector<QString>{"Network.enable", "Network.clearBrowserCache", "CacheStorage.requestCacheNames",
                                  "Storage.clearDataForOrigin"}));
  const auto& clear = controller().devToolsCalls.back().second;
  EXPECT_EQ(clear.value("origin").toString(), "https://app.example.com");
  // Opened before it is cleared, or the engine can bring its caches back.
  const auto& opened = controller().devToolsCalls[controller().devToolsCalls.size() - 2].second;
  EXPECT_EQ(opened.value("securityOrigin").toString(), "https://app.example.com");
  EXPECT_EQ(clear.value("storageTypes").toString(), "cache_storage,service_workers");
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "reload"), 1);
  EXPECT_FALSE(m_page->failure().errorMessage());

  advance(20s);  // re-armed with 20 s; the recovery is spent
  advance(3s);
  advance(3s);
  EXPECT_EQ(count("Attempting one Windows startup recovery"), 1);
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "reload"), 1);
  EXPECT_EQ(error(), "WebView2 stopped responding during its first navigation" + logSuffix());
  EXPECT_EQ(count("WebView startup timed out: WebView2 stopped responding during its first navigation."), 1);
}

TEST_F(HealthFixture, AFailedRecoveryGoesStraightToTheFailureWithThePriorProbe) {
  createPage();
  createBrowser();
  controller().url = QUrl(kAppUrl + "/");
  controller().evalResults = {probeText(R"({"readyState":"complete","bodyTextLength":0,"rootChildren":0,"appChildren":-1,"scripts":[]})")};
  controller().failingDevTools = {"Network.clearBrowserCache"};
  advance(20s);
  EXPECT_EQ(count("WebView startup document contains no script elements."), 1);
  EXPECT_EQ(count("Windows startup cache recovery failed."), 1);
  EXPECT_EQ(error(), "The website loaded but the application did not render content" + logSuffix());
  EXPECT_EQ(m_page->failure().failedUrl(), QUrl(kAppUrl + "/"));
  EXPECT_FALSE(m_page->watchdog().startupTimerActive());
}

TEST_F(HealthFixture, AUsablePageIsAcceptedWithoutACompletedCallback) {
  createPage();
  createBrowser();
  controller().url = QUrl(kAppUrl + "/courses");
  controller().evalResults = {probeText(R"({"readyState":"interactive","bodyTextLength":0,"rootChildren":-1,"appChildren":3})")};
  advance(20s);
  EXPECT_EQ(count("WebView rendered usable content without a navigation-completed callback; accepting the page."), 1);
  EXPECT_EQ(count("WebView main navigation accepted by startup probe: https://app.example.com/courses."), 1);
  EXPECT_TRUE(m_page->watchdog().firstNavigationCompleted);
  EXPECT_FALSE(m_page->failure().errorMessage());
  EXPECT_EQ(count("Attempting one Windows startup recovery"), 0);
}

TEST_F(HealthFixture, BlankPageCheckRunsFiveSecondsAfterACompletedLoad) {
  createPage();
  createBrowser();
  const QString url = "https://other.example.com/blank";  // no bridge scripts there
  controller().url = QUrl(url);
  loadStart(url);
  loadStop(url);
  // A newer navigation drops the pending check.
  loadStart(url);
  controller().evalResults = {probeText(R"({"readyState":"complete","bodyChildren":2,"bodyTextLength":0,"rootChildren":0})")};
  advance(5s);
  EXPECT_EQ(count("Blank-page probe:"), 0);
  loadStop(url);
  advance(5s);
  EXPECT_EQ(count("Blank-page probe: ready=complete, bodyChildren=2, bodyTextLength=0, rootChildren=0, appChildren=-1."), 1);
  EXPECT_EQ(error(), "The website loaded but rendered no content. Diagnostic log: " + StartupDiagnostics::logPath());
  EXPECT_EQ(m_page->failure().failedUrl(), QUrl(url));
}

TEST_F(HealthFixture, BlankPageCheckSkipsAPageThatMovedOnOrAnswersOddly) {
  const QString kOther = "https://other.example.com";  // no bridge scripts there
  createPage();
  createBrowser();
  controller().url = QUrl(kOther + "/a");
  loadStart(kOther + "/a");
  loadStop(kOther + "/a");
  controller().url = QUrl(kOther + "/b");  // moved without a new main navigation
  advance(5s);
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "eval"), 0);

  controller().url = QUrl(kOther + "/c");
  loadStart(kOther + "/c");
  loadStop(kOther + "/c");
  controller().evalResults = {QJsonValue(42)};
  advance(5s);
  EXPECT_EQ(count("Blank-page probe returned an unexpected result: 42."), 1);
  EXPECT_FALSE(m_page->failure().errorMessage());
}

// ---- network diagnostics -------------------------------------------------------------

TEST_F(HealthFixture, PendingRequestsAreWrittenOldestFirstAtMostTwelve) {
  createPage();
  createBrowser();
  auto& c = controller();
  ASSERT_EQ(c.devToolsListeners.size(), 4u);
  EXPECT_EQ(count("WebView2 startup network diagnostics enabled."), 1);
  auto sent = [&](const QString& id, const QString& url) {
    c.emitDevToolsEvent("Network.requestWillBeSent",
                        QJsonObject{{"requestId", id}, {"request", QJsonObject{{"url", url}}}, {"type", "Script"}});
  };
  sent("r", kAppUrl + "/old?token=secret");
  advance(100ms);
  sent("r", kAppUrl + "/redirected");  // a redirect keeps one record, with the later address
  for (int i = 0; i < 14; ++i) {
    advance(1ms);
    sent(QString("n%1").arg(i), QString("https://cdn.example.com/%1.js").arg(i));
  }
  c.emitDevToolsEvent("Network.requestWillBeSent", QJsonObject{{"requestId", "x"}, {"request", QJsonObject{{"url", ""}}}});
  c.emitDevToolsEvent("Network.requestWillBeSent", QJsonValue("garbage"));
  c.emitDevToolsEvent("Network.loadingFinished", QJsonObject{{"requestId", "n13"}});
  sent("n13", "https://cdn.example.com/13.js");  // back again: 15 pending
  advance(2900ms - 15ms);
  m_page->diagnostics().logPendingWindowsWebViewRequests();
  const QStringList lines = log().filter("WebView2 pending startup requests (15): ");
  ASSERT_EQ(lines.size(), 1);
  const QString line = lines.first();
  EXPECT_TRUE(line.startsWith("WebView2 pending startup requests (15): Script:https://app.example.com/redirected:2s, "
                              "Script:https://cdn.example.com/0.js:2s"))
      << line.toStdString();
  EXPECT_EQ(line.count("Script:"), 12);
  EXPECT_TRUE(line.contains("/10.js"));  // the redirected request and 0 to 10
  EXPECT_FALSE(line.contains("/11.js"));
  EXPECT_FALSE(line.contains("secret"));
}

TEST_F(HealthFixture, FailuresAreLoggedForThePagesLifeErrorResponsesOnlyDuringStartUp) {
  createPage();
  createBrowser();
  auto& c = controller();
  c.emitDevToolsEvent("Network.loadingFailed", QJsonObject{{"requestId", "unknown"}, {"type", "XHR"}});
  EXPECT_EQ(count("WebView2 network request failed: type=XHR, url=<invalid URL>, error=unknown, blocked=none, "
                  "canceled=false."),
            1);
  c.emitDevToolsEvent("Network.responseReceived",
                      QJsonObject{{"type", "Document"}, {"response", QJsonObject{{"status", 503}, {"url", kAppUrl + "/x"}}}});
  EXPECT_EQ(count("WebView2 network response failed: status=503, type=Document, url=https://app.example.com/x."), 1);

  loadStart(kAppUrl);
  loadStop(kAppUrl);  // the first navigation completed
  c.emitDevToolsEvent("Network.requestWillBeSent",
                      QJsonObject{{"requestId", "late"}, {"request", QJsonObject{{"url", kAppUrl + "/late"}}}});
  EXPECT_EQ(m_page->diagnostics().pendingCount(), 0u);
  c.emitDevToolsEvent("Network.responseReceived",
                      QJsonObject{{"response", QJsonObject{{"status", 404}, {"url", kAppUrl + "/missing"}}}});
  EXPECT_EQ(count("status=404"), 0);
  c.emitDevToolsEvent("Network.loadingFailed", QJsonObject{{"requestId", "late"}, {"type", "Image"},
                                                           {"errorText", "net::ERR_FAILED"}, {"blockedReason", "mixed-content"},
                                                           {"canceled", true}});
  EXPECT_EQ(count("WebView2 network request failed: type=Image, url=<invalid URL>, error=net::ERR_FAILED, "
                  "blocked=mixed-content, canceled=true."),
            1);
}

TEST_F(HealthFixture, ARequestEmptiedFromTheTableIsStillNamedWhenItFails) {
  createPage();
  createBrowser();
  auto& c = controller();
  auto sent = [&](const QString& id, const QString& url, const QString& type) {
    c.emitDevToolsEvent(
        "Network.requestWillBeSent",
        QJsonObject{{"requestId", id}, {"request", QJsonObject{{"url", url}}}, {"type", type}});
  };
  auto failed = [&](const QString& id) {
    c.emitDevToolsEvent(
        "Network.loadingFailed",
        QJsonObject{{"requestId", id}, {"errorText", "net::ERR_ABORTED"}, {"canceled", true}});
  };
  sent("document", kAppUrl + "/?token=secret", "Document");
  sent("image", kAppUrl + "/logo.png", "Image");
  // Stopping the hanging document ends its navigation before its request's
  // failure arrives; the table is emptied.
  loadStart(kAppUrl);
  loadStop(kAppUrl);
  EXPECT_EQ(m_page->diagnostics().pendingCount(), 0u);
  c.emitDevToolsEvent("Network.loadingFinished", QJsonObject{{"requestId", "image"}});
  failed("document");
  failed("image");     // finished: forgotten
  failed("document");  // named once
  EXPECT_EQ(
      log().filter("WebView2 network request failed: "),
      (QStringList{"WebView2 network request failed: type=Document, url=https://app.example.com/, "
                   "error=net::ERR_ABORTED, blocked=none, canceled=true.",
                   "WebView2 network request failed: type=unknown, url=<invalid URL>, "
                   "error=net::ERR_ABORTED, blocked=none, canceled=true.",
                   "WebView2 network request failed: type=unknown, url=<invalid URL>, "
                   "error=net::ERR_ABORTED, blocked=none, canceled=true."}));
}

TEST_F(HealthFixture, DiagnosticsThatCannotBeEnabledAreLoggedOnce) {
  m_factory.configure = [](auto& browser) { browser.controllerObject.failingDevTools = {"Network.enable"}; };
  createPage();
  createBrowser();
  EXPECT_EQ(count("Could not enable WebView2 startup network diagnostics."), 1);
  EXPECT_EQ(count("WebView2 startup network diagnostics enabled."), 0);
}

TEST_F(HealthFixture, TheFirstNavigationWaitsForTheNetworkEventsAtMostTwoSeconds) {
  const QString notReady =
      "WebView2 startup network diagnostics were not ready within 2 seconds; navigating without "
      "waiting for them.";
  struct Case {
    const char* name;
    std::function<void(orvel::testing::FakeController&)> configure;
    std::chrono::milliseconds navigatesAfter;
    QString line;  // the one line about the diagnostics
  };
  const Case cases[] = {
      {"enabled", {}, 0ms, "WebView2 startup network diagnostics enabled."},
      {"failed", [](auto& c) { c.failingDevTools = {"Network.enable"}; }, 0ms,
       "Could not enable WebView2 startup network diagnostics. | Network.enable failed"},
      {"noAnswer", [](auto& c) { c.hang = {"Network.enable"}; }, 2000ms, notReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_page) controller().releaseHung();
    m_page.reset();
    const auto before = log().size();
    m_factory.configure = [&c](auto& browser) {
      if (c.configure) c.configure(browser.controllerObject);
    };
    createPage();
    auto& browser = *m_factory.last;
    if (c.navigatesAfter > 0ms) {
      EXPECT_FALSE(browser.navigated);
      advance(c.navigatesAfter - 1ms);
      EXPECT_FALSE(browser.navigated);
      advance(1ms);
    }
    ASSERT_TRUE(browser.navigated);
    EXPECT_EQ(*browser.navigated, browser.openedWith->url);
    // The four listeners were in place and Network.enable had been sent
    // (and, unless it hung, answered) when the navigation was issued.
    EXPECT_EQ(browser.listenersBeforeNavigation, 4u);
    EXPECT_EQ(browser.devToolsCallsBeforeNavigation, std::vector<QString>{"Network.enable"});
    const QStringList lines = log().mid(before).filter("network diagnostics");
    EXPECT_EQ(lines, QStringList{c.line});
    // The browser reports itself created once it has navigated.
    createBrowser();
    EXPECT_EQ(devToolsMethods(), std::vector<QString>{"Network.enable"});
  }
}

TEST_F(HealthFixture, TheRecoverysReloadWaitsForNetworkEventsStillStarting) {
  m_factory.configure = [](auto& browser) { browser.controllerObject.hang = {"Network.enable"}; };
  createPage();
  advance(2s);  // the first navigation went ahead without them
  createBrowser();
  advance(18s);  // the start-up limit: the probe finds nothing usable, the recovery runs
  auto& calls = controller().calls;
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reload"), 0);
  advance(1999ms);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reload"), 0);
  advance(1ms);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reload"), 1);
  EXPECT_EQ(count("WebView2 startup network diagnostics were not ready within 2 seconds"), 2);
  // Network.enable sent once, however long it takes.
  const auto methods = devToolsMethods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Network.enable"), 1);
}

TEST_F(HealthFixture, APageDisposedWhileTheFirstNavigationWaitsLogsAndNavigatesNothing) {
  m_factory.configure = [](auto& browser) { browser.controllerObject.hang = {"Network.enable"}; };
  createPage();
  const auto before = log().size();
  m_page.reset();  // the browser goes with it
  advance(2s);
  EXPECT_EQ(log().size(), before);
}

// ---- failure handling --------------------------------------------------------------

TEST_F(HealthFixture, MainFrameErrorsBecomeFailures) {
  createPage();
  createBrowser();
  auto& events = m_factory.last->events;
  orvel::platform::UrlRequest request;
  request.url = QUrl(kAppUrl + "/page");
  events.receivedError(request, {"CONNECTION_ABORTED", "aborted", 0});
  EXPECT_FALSE(m_page->failure().errorMessage());
  events.httpError(request, {502, " Bad Gateway "});
  EXPECT_EQ(error(), "502: Bad Gateway");
  EXPECT_EQ(count("WebView main frame returned HTTP 502 for https://app.example.com/page. | Bad Gateway"), 1);
  events.httpError(request, {500, ""});
  EXPECT_EQ(error(), QString::fromUtf8("خطای سرور (500)"));
  events.receivedError(request, {"NAME_NOT_RESOLVED", "Host not found", -105});
  EXPECT_EQ(error(), "Host not found");
  EXPECT_EQ(m_page->failure().failedUrl(), request.url);
  EXPECT_FALSE(m_page->browserVisible());
  EXPECT_FALSE(m_page->watchdog().startupTimerActive());
}

TEST_F(HealthFixture, OnlyTheFirstProcessFailureIsShownAndGpuExitsAreOnlyLogged) {
  createPage();
  createBrowser();
  auto& events = m_factory.last->events;
  events.processFailed({"GPU_PROCESS_EXITED", 9, "CRASHED", std::nullopt, std::nullopt});
  EXPECT_EQ(count("WebView2 process failure: kind=GPU_PROCESS_EXITED, reason=CRASHED, exitCode=9, process=unknown, "
                  "module=unknown."),
            1);
  EXPECT_FALSE(m_page->failure().errorMessage());
  events.processFailed({"RENDER_PROCESS_EXITED", std::nullopt, "TERMINATED", "renderer", std::nullopt});
  const QString first = "A required WebView2 process failed (RENDER_PROCESS_EXITED, exit code unknown). Diagnostic log: " +
                        StartupDiagnostics::logPath();
  EXPECT_EQ(error(), first);
  events.processFailed({"BROWSER_PROCESS_EXITED", 1, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(error(), first);
}

TEST_F(HealthFixture, ConsoleErrorsAreLoggedOtherLevelsAreNot) {
  createPage();
  createBrowser();
  auto& events = m_factory.last->events;
  events.consoleMessage({orvel::platform::ConsoleMessage::Level::Log, "login started", {}, 0});
  events.consoleMessage({orvel::platform::ConsoleMessage::Level::Error, QString(600, 'x'), {}, 0});
  EXPECT_EQ(count("login started"), 0);
  const QStringList lines = log().filter("WebView console ERROR.");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().endsWith(QString(500, 'x') + "..."));
}

TEST_F(HealthFixture, AGraphicsFailureShowsTheUnsupportedScreenFromTheEventLoop) {
  createPage();
  StartupDiagnostics::log("Renderer failed.", QString("Graphics Context is not valid"));
  EXPECT_FALSE(m_page->failure().errorMessage());  // after the current event
  QApplication::processEvents();
  EXPECT_EQ(error(), "Windows WebView graphics context is not supported.");
  EXPECT_TRUE(m_page->failure().graphicsUnsupported);
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::GraphicsUnsupported);
}

// ---- screens and the VPN notice --------------------------------------------------------

TEST(HomeConnectionIssueScreens, PicksOneScreenInOrder) {
  using S = HomeConnectionIssue::Screen;
  struct Case {
    bool vpn, continued;
    std::optional<QString> error;
    bool graphics;
    S screen;
  } cases[] = {
      {false, false, std::nullopt, false, S::None},
      {true, false, std::nullopt, false, S::VpnNotice},
      {true, true, std::nullopt, false, S::None},
      {true, false, QString("502: Bad Gateway"), false, S::LoadFailed},
      {false, false, QString("gfx"), true, S::GraphicsUnsupported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HomeConnectionIssue::screenFor({c.vpn, c.continued, c.error, c.graphics, false}), c.screen);
  }
}

TEST_F(HealthFixture, TheVpnNoticeGoesAwayForGoodOnceTheUserContinues) {
  m_connectivity.current = {orvel::platform::ConnectionKind::Vpn, orvel::platform::ConnectionKind::Wifi};
  createPage();
  createBrowser();
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::VpnNotice);
  EXPECT_FALSE(m_page->browserVisible());
  m_connectivity.listener({orvel::platform::ConnectionKind::None});  // no connection at all: no VPN
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::None);
  m_connectivity.listener({orvel::platform::ConnectionKind::Vpn});
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::VpnNotice);
  // A render process exit replaces the notice with the failure screen.
  m_factory.last->events.processFailed({"RENDER_PROCESS_EXITED", 1, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::LoadFailed);
  m_page->failure().clear();
  m_page->connectivity().continueWithVpn();
  m_connectivity.listener({orvel::platform::ConnectionKind::Vpn});
  EXPECT_EQ(m_page->connectionIssue()->screen(), HomeConnectionIssue::Screen::None);
  EXPECT_TRUE(m_page->browserVisible());
}

// ---- web build refresh ---------------------------------------------------------------

TEST(WebBuildNumber, IntegersOrTextHoldingThem) {
  struct Case {
    QJsonValue value;
    std::optional<qint64> expected;
  } cases[] = {
      {QJsonValue(120), 120},
      {QJsonValue("122"), 122},
      {QJsonValue(" +7 "), 7},
      {QJsonValue("-3"), -3},
      {QJsonValue("0x1F"), 31},
      {QJsonValue(122.5), std::nullopt},
      {QJsonValue("122.5"), std::nullopt},
      {QJsonValue("12a"), std::nullopt},
      {QJsonValue("0x"), std::nullopt},
      {QJsonValue(""), std::nullopt},
      {QJsonValue(true), std::nullopt},
      {QJsonValue(QJsonValue::Undefined), std::nullopt},
      {QJsonValue(QJsonValue::Null), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(WebBuildRefresh::parseBuildNumber(c.value), c.expected);
  }
}

TEST_F(HealthFixture, FirstRunStoresTheBuildWithoutClearing) {
  m_version = {200, R"({"buildNumber": 120})"};
  createPage();
  createBrowser();
  ASSERT_EQ(m_fetched.size(), 1u);
  EXPECT_EQ(m_fetched[0], QUrl("https://app.example.com/version.json"));
  EXPECT_EQ(m_preferences.getValue<qint64>("web_build_number"), 120);
  EXPECT_EQ(devToolsMethods(), std::vector<QString>{"Network.enable"});
}

TEST_F(HealthFixture, ANewerBuildClearsOnceStoresAndReloadsOnce) {
  orvel::testing::syncWait(m_preferences.setValue("web_build_number", qint64(120)));
  m_version = {200, R"({"buildNumber": "121"})"};
  createPage();  // checked before the browser exists: pending until it does
  EXPECT_TRUE(m_page->buildRefresh().refreshPending);
  createBrowser();
  EXPECT_EQ(devToolsMethods(),
            (std::vector<QString>{"Network.enable", "Network.clearBrowserCache", "CacheStorage.requestCacheNames",
                                  "Storage.clearDataForOrigin"}));
  EXPECT_EQ(m_preferences.getValue<qint64>("web_build_number"), 121);
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "reload"), 1);
  EXPECT_EQ(count("WebView cache refresh completed; reloading once."), 1);
  EXPECT_TRUE(m_page->watchdog().startupTimerActive());

  // The reload's completion does not refresh again.
  loadStart(kAppUrl);
  loadStop(kAppUrl);
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "reload"), 1);
  EXPECT_TRUE(m_page->watchdog().blankPageTimerActive());
}

TEST_F(HealthFixture, ACacheStorageTheEngineCannotOpenIsStillCleared) {
  // Without a document of the origin the engine refuses to open its Cache
  // Storage; the clearing and the reload go ahead all the same.
  orvel::testing::syncWait(m_preferences.setValue("web_build_number", qint64(120)));
  m_version = {200, R"({"buildNumber": "121"})"};
  m_factory.configure = [](auto& browser) {
    browser.controllerObject.failingDevTools = {"CacheStorage.requestCacheNames"};
  };
  createPage();
  createBrowser();
  EXPECT_EQ(devToolsMethods(),
            (std::vector<QString>{"Network.enable", "Network.clearBrowserCache", "CacheStorage.requestCacheNames",
                                  "Storage.clearDataForOrigin"}));
  EXPECT_EQ(count("WebView cache refresh completed; reloading once."), 1);
  EXPECT_EQ(std::count(controller().calls.begin(), controller().calls.end(), "reload"), 1);
}

TEST_F(HealthFixture, TheRefreshSkipsTheBlankCheckOfTheLoadThatStartedIt) {
  createPage();
  createBrowser();
  // Detected after the browser existed: the next completed load refreshes.
  m_page->buildRefresh().refreshPending = true;
  m_page->buildRefresh().pendingBuildNumber = 130;
  loadStart(kAppUrl);
  loadStop(kAppUrl);
  EXPECT_EQ(count("WebView cache refresh completed; reloading once."), 1);
  EXPECT_EQ(m_preferences.getValue<qint64>("web_build_number"), 130);
  EXPECT_FALSE(m_page->watchdog().blankPageTimerActive());
  EXPECT_FALSE(m_page->watchdog().firstNavigationCompleted);
}

TEST_F(HealthFixture, VersionFileProblemsAreLoggedAndNothingElseHappens) {
  struct Case {
    WebBuildRefresh::VersionResponse response;
    const char* line;  // nullptr: no line
  } cases[] = {
      {{404, {}}, "Background web version check returned HTTP 404."},
      {{200, R"({"buildNumber": 122.5})"}, "Background web version response has no valid build number."},
      {{200, R"({"version": "1.0"})"}, "Background web version response has no valid build number."},
      {{200, "not json"}, "Background web version check failed; WebView startup continues."},
      {{200, "[1, 2]"}, nullptr},  // JSON, but no version file
      {{200, "\xff\xfe{}"}, "Background web version check failed; WebView startup continues."},
  };
  for (const auto& c : cases) {
    m_version = c.response;
    createPage();
    createBrowser();
    if (c.line) EXPECT_EQ(count(c.line), 1) << c.line;
    if (!c.line) EXPECT_EQ(count("Background web version"), 0);
    EXPECT_FALSE(m_preferences.getValue<qint64>("web_build_number"));
    EXPECT_EQ(devToolsMethods(), std::vector<QString>{"Network.enable"});
    m_page.reset();
    StartupDiagnostics::resetForTesting();
    QFile::remove(m_root.path() + "/Orvel/logs/startup.log");
    StartupDiagnostics::initialize();
  }
}

TEST_F(HealthFixture, AnAppliedBuildIsLoggedAsOneLine) {
  orvel::testing::syncWait(m_preferences.setValue("web_build_number", qint64(121)));
  m_version = {200, R"({"buildNumber": 119})"};
  createPage();
  EXPECT_EQ(count("Web build 119 is already applied; no cache refresh is required."), 1);
  EXPECT_FALSE(m_page->buildRefresh().refreshPending);
}

}  // namespace

namespace {

// Pictures of the three screens as a person sees them (not a check).
TEST(HomeConnectionIssueScreens, Screenshots) {
  QDir().mkpath(ORVEL_SCREENSHOT_DIR);
  struct Shot {
    const char* name;
    HomeConnectionIssue::State state;
  } shots[] = {
      {"vpn-notice", {true, false, std::nullopt, false, false}},
      {"graphics-unsupported", {false, false, QString("Windows WebView graphics context is not supported."), true, false}},
      {"load-failed", {false, false, QString("502: Bad Gateway"), false, false}},
      {"load-failed-busy", {false, false, QString("502: Bad Gateway"), false, true}},
  };
  for (const auto& shot : shots) {
    HomeConnectionIssue issue([] {}, [] {});
    issue.resize(900, 640);
    issue.setState(shot.state);
    issue.show();
    const auto until = QDateTime::currentDateTime().addMSecs(450);  // let the slide-in finish
    while (QDateTime::currentDateTime() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
    issue.grab().save(QString(ORVEL_SCREENSHOT_DIR) + "/health-" + shot.name + ".png");
  }
}

}  // namespace

namespace {

// ---- the screens as assistive technology and the keyboard meet them -----------------

// A failure screen in an active window of its own, beside a focusable
// widget standing for the rest of the window (the web view).
class ScreenKeyboardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&m_window);
    m_elsewhere = new QLabel("elsewhere", &m_window);
    m_elsewhere->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_elsewhere);
    m_issue =
        new HomeConnectionIssue([this] { ++m_continued; }, [this] { ++m_retried; }, &m_window);
    layout->addWidget(m_issue, 1);
    m_window.resize(900, 700);
    m_window.show();
    QApplication::setActiveWindow(&m_window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    m_elsewhere->setFocus();
  }
  QWidget* focused() const { return QApplication::focusWidget(); }
  QWidget* action() const {
    return m_issue->page() ? m_issue->page()->findChild<QWidget*>("action") : nullptr;
  }

  QWidget m_window;
  QLabel* m_elsewhere = nullptr;
  HomeConnectionIssue* m_issue = nullptr;
  int m_continued = 0;
  int m_retried = 0;
};

const HomeConnectionIssue::State kVpn{true, false, std::nullopt, false, false};
const HomeConnectionIssue::State kGraphics{
    false, false, QString("Windows WebView graphics context is not supported."), true, false};
const HomeConnectionIssue::State kLoadFailed{false, false, QString("502: Bad Gateway"), false,
                                             false};
const HomeConnectionIssue::State kRetrying{false, false, QString("502: Bad Gateway"), false, true};

TEST_F(ScreenKeyboardFixture, EachScreenIsAnAlertWithItsActionNamedAndWithoutItsPictogram) {
  const QString vpnTitle = QString::fromUtf8("VPN روشن است");
  const QString graphicsTitle = QString::fromUtf8("این دستگاه از اجرای اورل پشتیبانی نمیکند");
  const QString failedTitle = QString::fromUtf8("صفحه بارگذاری نشد");
  struct Case {
    HomeConnectionIssue::State state;
    QString title;
    QStringList actions;  // the buttons' "role name"
  } cases[] = {
      {kVpn, vpnTitle, {QString::fromUtf8("button ادامه")}},
      {kGraphics, graphicsTitle, {}},
      {kLoadFailed, failedTitle, {QString::fromUtf8("button تلاش دوباره")}},
      {kRetrying, failedTitle, {QString::fromUtf8("button در حال بررسی...")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    m_issue->setState({});
    m_issue->setState(c.state);
    auto* page = m_issue->page();
    ASSERT_NE(page, nullptr);
    const QStringList tree = orvel::testing::namedNodes(page);
    ASSERT_FALSE(tree.isEmpty());
    EXPECT_EQ(tree.first(), "alert " + c.title);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page)->text(QAccessible::Description),
              page->inputs().description);
    EXPECT_EQ(tree.filter(QRegularExpression("^button ")), c.actions);
    EXPECT_TRUE(tree.contains("label " + c.title));
    // No pictogram, neither the one in the circle nor the button's.
    const QList<QObject*> objects = orvel::testing::accessibleObjects(page);
    EXPECT_FALSE(objects.contains(page->findChild<QWidget*>("pictogramCircle")));
    for (auto* pictogram : page->findChildren<orvel::Pictogram*>())
      EXPECT_FALSE(objects.contains(pictogram));
    EXPECT_EQ(page->locale().language(), QLocale::Persian);
    EXPECT_EQ(page->findChild<QLabel*>("title")->locale().language(), QLocale::Persian);
  }
}

TEST_F(ScreenKeyboardFixture, AScreenThatAppearsTakesTheFocusToItsActionOrToItself) {
  m_issue->setState(kVpn);
  EXPECT_EQ(focused(), action());
  // Another screen in its place: the focus follows to its action.
  m_issue->setState(kLoadFailed);
  EXPECT_EQ(focused(), action());
  // Without an action the screen itself has it, so that it is read.
  m_issue->setState(kGraphics);
  EXPECT_EQ(focused(), m_issue->page());
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(m_issue->page())->state().focused);
}

TEST_F(ScreenKeyboardFixture, TabStaysOnTheActionAndEnterOrSpacePressesIt) {
  m_issue->setState(kVpn);
  m_elsewhere->setFocusPolicy(Qt::NoFocus);  // the web view is hidden behind the screen
  for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    QTest::keyClick(focused(), key);
    EXPECT_EQ(focused(), action()) << "the scroll area takes no focus";
  }
  QTest::keyClick(focused(), Qt::Key_Return);
  QTest::keyClick(focused(), Qt::Key_Space);
  EXPECT_EQ(m_continued, 2);
}

TEST_F(ScreenKeyboardFixture, RetryKeepsTheFocusWhileBusyAndAfter) {
  m_issue->setState(kLoadFailed);
  QTest::keyClick(focused(), Qt::Key_Return);
  EXPECT_EQ(m_retried, 1);
  m_issue->setState(kRetrying);
  EXPECT_EQ(focused(), action());
  QTest::keyClick(focused(), Qt::Key_Return);  // busy: not pressed again
  EXPECT_EQ(m_retried, 1);
  m_issue->setState({false, false, QString("503: Service Unavailable"), false, false});
  EXPECT_EQ(focused(), action());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(action())->text(QAccessible::Name),
            QString::fromUtf8("تلاش دوباره"));
}

}  // namespace
