/*
 * Tests how app links are recognised, resolved and delivered. isConfiguredAppUri decides whether
 * an address belongs to the configured site, and resolveAppLinkTarget turns an incoming link into
 * a site address by applying ordered rules. AppLinkService takes links from a platform
 * AppLinkSource, holds the latest one until a handler attaches, and logs each receipt to the
 * startup log. The last test joins DeepLinks to the service: a resolved link is either loaded by
 * the page controller or kept as the pending start address.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

#include "common/startup_diagnostics.h"
#include "home_fakes.h"
#include "links/app_link_service.h"
#include "links/app_link_target.h"
#include "links/deep_links.h"
#include "sync_wait.h"

using orvel::AppLinkService;
using orvel::isConfiguredAppUri;
using orvel::resolveAppLinkTarget;

namespace {

// Scheme and host are compared without letter case, and an explicit default port equals no port. A
// custom scheme on the same host, or a different port on the loopback address, is not the same
// site.
TEST(SameSiteTest, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* uri;
    const char* app;
    bool same;
  };
  const Case cases[] = {
      {"https://app.example.com/courses?x=1#f", "https://app.example.com", true},
      {"HTTPS://APP.Example.COM/", "https://app.example.com", true},
      {"https://app.example.com:443/", "https://app.example.com", true},
      {"https://app.example.com", "https://app.example.com:443/base", true},
      {"http://app.example.com:80/", "http://app.example.com", true},
      {"https://app.example.com:8443/", "https://app.example.com", false},
      {"http://app.example.com/", "https://app.example.com", false},
      {"https://evil.example.com/", "https://app.example.com", false},
      {"https://app.example.com.evil.net/", "https://app.example.com", false},
      {"orvel://app.example.com/", "https://app.example.com", false},
      {"http://127.0.0.1:8766/x", "http://127.0.0.1:8766", true},
      {"http://127.0.0.1:8767/x", "http://127.0.0.1:8766", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(isConfiguredAppUri(QUrl(c.uri), QUrl(c.app)), c.same);
  }
}

TEST(AppLinkTargetTest, ResolvesByTheFirstRuleThatApplies) {
  struct Case {
    const char* app;
    const char* link;
    const char* target;  // nullptr: no target
  };
  const Case cases[] = {
      // 1: a link of the site itself, unchanged
      {"https://h.example", "https://h.example/a?b=1#c", "https://h.example/a?b=1#c"},
      {"https://h.example", "https://H.EXAMPLE:443/x", "https://h.example:443/x"},
      // 2: another scheme or another site
      {"https://h.example", "https://h.example:8443/x", nullptr},
      {"https://h.example", "https://other.example/x", nullptr},
      {"https://h.example", "mailto:someone@h.example", nullptr},
      // 3: an embedded address in "url", whatever the path says
      {"https://h.example", "orvel://open/ignored?url=https%3A%2F%2Fh.example%2Fcourses%2F3%3Fq%3D1",
       "https://h.example/courses/3?q=1"},
      {"https://h.example", "orvel://open/courses/12?url=https%3A%2F%2Fevil.example%2F", nullptr},
      {"https://h.example", "orvel://open?url=not%20an%20address", nullptr},
      // 4: the path is a percent-encoded full address of the site
      {"https://h.example", "orvel:///https%3A%2F%2Fh.example%2Flessons%2F5", "https://h.example/lessons/5"},
      {"https://h.example", "orvel:https%3A%2F%2Fh.example%2Flessons%2F5", "https://h.example/lessons/5"},
      // ... and of another site falls through to rule 6
      {"https://h.example", "orvel:///https%3A%2F%2Fevil.example%2Fx",
       "https://h.example/https%3A%2F%2Fevil.example%2Fx"},
      // 5: an empty path or "/"
      {"https://h.example", "orvel://", "https://h.example"},
      {"https://h.example", "orvel:///", "https://h.example"},
      {"https://h.example/app?lang=fa", "orvel://open", "https://h.example/app?lang=fa"},
      // 6: the path on the configured address; the authority never counts
      {"https://h.example", "orvel://open/courses/12?tab=2#top", "https://h.example/courses/12?tab=2#top"},
      {"https://h.example", "ORVEL://anything/courses/12", "https://h.example/courses/12"},
      {"https://h.example", "orvel:courses/12", "https://h.example/courses/12"},
      {"https://h.example", "orvel:///courses/12", "https://h.example/courses/12"},
      {"https://h.example/app/", "orvel://open/courses/12", "https://h.example/app/courses/12"},
      {"https://h.example/app?lang=fa#home", "orvel://open/c", "https://h.example/app/c?lang=fa#home"},
      {"https://h.example/app?lang=fa#home", "orvel://open/c?x=1#y", "https://h.example/app/c?x=1#y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto target = resolveAppLinkTarget(QUrl(c.app), QUrl(c.link));
    if (c.target == nullptr) {
      // The streamed message is built only when the check fails, that is, when a target exists, so
      // the dereference prints the unexpected target.
      EXPECT_FALSE(target) << target->toString().toStdString();
    } else {
      ASSERT_TRUE(target);
      // FullyEncoded keeps percent sequences as they are, so the rule 6 fallback can be compared
      // with its literal "%3A%2F".
      EXPECT_EQ(target->toString(QUrl::FullyEncoded).toStdString(), c.target);
    }
  }
}

TEST(AppLinkTargetTest, AnAddressThatDoesNotParseHasNoTarget) {
  // StrictMode makes "%zz" an invalid address; an invalid link, like an empty one, yields no
  // target.
  EXPECT_FALSE(resolveAppLinkTarget(QUrl("https://h.example"), QUrl("orvel://open/%zz", QUrl::StrictMode)));
  EXPECT_FALSE(resolveAppLinkTarget(QUrl("https://h.example"), QUrl()));
}

// A link source whose links the test raises.
class FakeLinkSource : public orvel::platform::AppLinkSource {
 public:
  // Counts only non-empty listeners, so a test can check that initialize subscribed exactly once.
  Listener listener;
  int subscriptions = 0;
  void setListener(Listener l) override {
    listener = std::move(l);
    if (listener) ++subscriptions;
  }
};

class AppLinkServiceTest : public ::testing::Test {
 protected:
  // LOCALAPPDATA points at the temporary directory before initialize, so the startup log is
  // written where log() reads it. The reset first clears state left by an earlier test.
  void SetUp() override {
    m_saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    orvel::StartupDiagnostics::resetForTesting();
    orvel::StartupDiagnostics::initialize();
  }
  void TearDown() override {
    // Restores the environment and resets the diagnostics so later tests start clean.
    qputenv("LOCALAPPDATA", m_saved);
    orvel::StartupDiagnostics::resetForTesting();
  }
  QString log() const {
    QFile file(m_root.path() + "/Orvel/logs/startup.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // The tests expect m_received to be filled as soon as a link is raised while this handler is
  // attached.
  AppLinkService::Handler recorder() {
    return [this](QUrl uri) -> QCoro::Task<> {
      m_received << uri.toString();
      co_return;
    };
  }

  QTemporaryDir m_root;
  QByteArray m_saved;
  FakeLinkSource m_source;
  // Declared after m_source, so the service is destroyed before the source it was initialized
  // with.
  AppLinkService m_service;
  QStringList m_received;
};

// Of two links raised before any handler, only the second stays pending. Attaching delivers it at
// once and clears it. After detach, new links are held again instead of delivered.
TEST_F(AppLinkServiceTest, KeepsTheLatestLinkUntilAHandlerAttachesAndDeliversItOnce) {
  m_service.initialize(&m_source);
  m_service.initialize(&m_source);
  EXPECT_EQ(m_source.subscriptions, 1);

  m_source.listener("orvel://open/first");
  m_source.listener("orvel://open/second?token=secret");
  EXPECT_EQ(m_service.pendingLink(), QUrl("orvel://open/second?token=secret"));

  const int attachment = m_service.attach(recorder());
  EXPECT_EQ(m_received, QStringList{"orvel://open/second?token=secret"});
  EXPECT_FALSE(m_service.pendingLink());

  m_source.listener("orvel://open/third");
  EXPECT_EQ(m_received.size(), 2);
  m_service.detach(attachment);
  m_source.listener("orvel://open/fourth");
  EXPECT_EQ(m_received.size(), 2);
  EXPECT_EQ(m_service.pendingLink(), QUrl("orvel://open/fourth"));

  // Every receipt is logged in its safe form only.
  EXPECT_TRUE(log().contains("Received app link orvel://open/second."));
  EXPECT_FALSE(log().contains("secret"));
}

// attach returns an identifier per attachment; detaching an older identifier must not remove the
// handler attached after it.
TEST_F(AppLinkServiceTest, AStaleDetachLeavesTheNewHandlerAttached) {
  m_service.initialize(&m_source);
  const int old = m_service.attach([](QUrl) -> QCoro::Task<> { co_return; });
  m_service.attach(recorder());
  m_service.detach(old);
  m_source.listener("orvel://open/x");
  EXPECT_EQ(m_received, QStringList{"orvel://open/x"});
}

// The exception from the first call is caught and logged with its message after " | ". The handler
// stays attached, so the second link still reaches it and calls becomes 2.
TEST_F(AppLinkServiceTest, AFailingHandlerIsLoggedAndLaterLinksStillArrive) {
  m_service.initialize(&m_source);
  int calls = 0;
  m_service.attach([&](QUrl) -> QCoro::Task<> {
    if (++calls == 1) throw std::runtime_error("boom");
    co_return;
  });
  m_source.listener("orvel://open/a");
  m_source.listener("orvel://open/b");
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log().contains("Could not handle an app link. | boom"));
}

// The home page's side: links become addresses of the site, opened in the
// browser or kept for it.
TEST_F(AppLinkServiceTest, TheHomePageOpensResolvedLinksOrKeepsThemForTheBrowser) {
  // The fake appends p=1, so each expected address shows that it went through the query-parameter
  // step.
  orvel::HomeContext context;
  context.appUrl = "https://h.example";
  context.withQueryParameters = [](const QUrl& url) {
    QUrl out = url;
    out.setQuery(url.query().isEmpty() ? "p=1" : url.query() + "&p=1");
    return out;
  };
  orvel::DeepLinks links(context);
  m_service.initialize(&m_source);

  // Raised before the page attached, the link stays pending in the service. On attach it is
  // resolved by rule 6 and, with no controller yet, stored as the start address; p=1 lands in the
  // query before the fragment.
  m_source.listener("orvel://open/courses/12?tab=2#top");  // before the page attached
  links.attach(m_service);
  EXPECT_EQ(context.pendingStartAddress, QString("https://h.example/courses/12?tab=2&p=1#top"));
  // A later link replaces the stored start address.
  m_source.listener("orvel://open/later");
  EXPECT_EQ(context.pendingStartAddress, QString("https://h.example/later?p=1"));

  orvel::testing::FakeController controller;
  context.controller = &controller;
  // With a controller set, only the link of the site is loaded; the other site's link and the text
  // that is not an address produce no call.
  m_source.listener("https://h.example/lesson");
  m_source.listener("https://evil.example/lesson");
  m_source.listener("not a link at all");
  EXPECT_EQ(controller.calls, std::vector<std::string>{"load https://h.example/lesson?p=1"});

  links.detach();
  // After DeepLinks detaches, a link is held in the service again.
  m_source.listener("orvel://open/queued");
  EXPECT_EQ(controller.calls.size(), 1u);
  EXPECT_TRUE(m_service.pendingLink());
}

}  // namespace
