// The Qt WebEngine browser torn down while its first navigation still waits
// for the core's preparation (the start-up diagnostics' DevTools commands,
// which the hidden DevTools page answers only once it has loaded): the
// preparation then ends from inside the page's destruction, and nothing may
// touch that page any more. A real engine, a real profile; no event loop
// runs between opening and tearing down, so the DevTools page cannot have
// answered yet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineProfile>
#include <QWidget>

#include <memory>

#include "platform/in_app_browser.h"
#include "qt_in_app_browser.h"

namespace orvel::plugins {
namespace {

struct Outcome {
  bool preparationEnded = false;
  bool preparationFailed = false;
  int loadStarts = 0;
};

platform::BrowserOptions waitingOptions(Outcome& outcome) {
  platform::BrowserOptions options;
  options.beforeFirstNavigation =
      [&outcome](platform::WebViewController& controller) -> QCoro::Task<> {
    try {
      co_await controller.callDevToolsProtocolMethod(QStringLiteral("Network.enable"),
                                                     QJsonObject());
    } catch (...) {
      outcome.preparationFailed = true;
    }
    outcome.preparationEnded = true;
  };
  return options;
}

TEST(QtBrowserLifetime, TornDownWhileTheFirstNavigationWaitsForItsPreparation) {
  enum class TearDown { Browser, EngineView };
  for (const TearDown how : {TearDown::Browser, TearDown::EngineView}) {
    SCOPED_TRACE(how == TearDown::Browser ? "the browser destroyed" : "the engine view destroyed");
    Outcome outcome;
    QWebEngineProfile profile;  // off the record
    auto engineView = std::make_unique<QWidget>();
    platform::BrowserEvents events;
    events.loadStart = [&outcome](QUrl) { ++outcome.loadStarts; };
    auto browser = std::make_unique<QtInAppBrowser>(engineView.get(), &profile, std::move(events),
                                                    waitingOptions(outcome));
    platform::UrlRequest request;
    request.url = QUrl(QStringLiteral("about:blank"));
    auto opening = browser->open(request, platform::BrowserSettings());
    ASSERT_TRUE(opening.isReady()) << "opening waits for nothing";
    ASSERT_FALSE(outcome.preparationEnded) << "the DevTools page cannot have answered yet";

    if (how == TearDown::Browser) {
      browser.reset();
      engineView.reset();
    } else {
      engineView.reset();  // the window, its page and its DevTools channel with it
      browser.reset();
    }
    EXPECT_TRUE(outcome.preparationEnded);
    EXPECT_TRUE(outcome.preparationFailed) << "the pending command was refused";
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.loadStarts, 0) << "nothing navigated";
  }
}

}  // namespace
}  // namespace orvel::plugins

int main(int argc, char** argv) {
  // As the program draws where OpenGL runs on the CPU; the engine's sandbox
  // cannot start as root (the build machines).
  qputenv("QT_QUICK_BACKEND", "software");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
