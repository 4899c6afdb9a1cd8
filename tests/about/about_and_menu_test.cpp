/*
 * Tests the about flow of the home page and the about dialog itself. AboutDialogOpener turns a
 * package version into text, shows at most one dialog at a time, and sets the page's open flag
 * while the dialog is up, calling the page's rebuild around it. ContextMenuActions maps the page's
 * context-menu calls onto the controller, the home opener or the about dialog, and gives back a
 * JSON answer. The fixture swaps each hook of the opener for a fake: the frame wait returns at
 * once, the version is fixed, and the dialog stays open until the test completes a Completer.
 * AppAboutDialog is checked for its texts, image, theme, locales, focus order and focus-ring
 * contrast.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "about/about_dialog_opener.h"
#include "about/app_about_dialog.h"
#include "about/context_menu_actions.h"
#include "accessible_tree.h"
#include "common/async.h"
#include "completer.h"
#include "home_fakes.h"
#include "platform/system_brightness.h"
#include "shell/app_shell.h"
#include "sync_wait.h"

using orvel::AboutDialogOpener;
using orvel::ContextMenuActions;
using orvel::PackageVersion;
using orvel::testing::Completer;
using orvel::testing::syncWait;

namespace {

// Stores the call's result only after the call ends, so an empty answer shows that a spawned page
// call is still pending.
QCoro::Task<> answerInto(QCoro::Task<QJsonValue> call, std::optional<QJsonValue>& answer) {
  answer = co_await std::move(call);
}

TEST(AboutDialogTest, VersionTextAddsTheBuildNumberWhenThereIsOne) {
  EXPECT_EQ(AboutDialogOpener::versionText({"1.4.2", "57"}), "1.4.2 (57)");
  EXPECT_EQ(AboutDialogOpener::versionText({"1.4.2", ""}), "1.4.2");
}

// An about dialog that stays open until the test closes it, over a page
// whose rebuilds the test records as the browser window's visibility.
class AboutFixture : public ::testing::Test {
 protected:
  // Each rebuild records !m_open, so a false entry means the page was rebuilt while the dialog was
  // open, with the browser hidden.
  void SetUp() override {
    m_context.appUrl = "https://app.example.com";
    m_context.controller = &m_controller;
    m_context.rebuild = [this] { m_browserShown.push_back(!m_open); };
    // A frame wait that ends at once lets showAboutDialog run straight through to showDialog
    // inside the spawning call.
    m_opener.endOfFrame = []() -> QCoro::Task<> { co_return; };
    m_opener.readPackage = []() -> QCoro::Task<PackageVersion> { co_return PackageVersion{"3.1.40", "90"}; };
    // The dialog suspends on m_dialog, so it stays open until the test calls m_dialog.complete().
    m_opener.showDialog = [this](QString version) -> QCoro::Task<> {
      m_shown << version;
      co_await m_dialog.wait();
    };
  }

  orvel::HomeContext m_context;
  orvel::testing::FakeController m_controller;
  bool m_open = false;
  std::vector<bool> m_browserShown;
  QStringList m_shown;
  Completer m_dialog;
  // The opener and the actions hold references to members declared above them, so the declaration
  // order keeps those members built first.
  AboutDialogOpener m_opener{m_context, m_open};
  QList<QUrl> m_openedHome;
  // The home opener only records the URL, so each case can count how many times home was opened
  // and see where it went.
  ContextMenuActions m_actions{m_context, m_opener, [this](QUrl url) -> QCoro::Task<> {
                                 m_openedHome << url;
                                 co_return;
                               }};
};

// The first call runs until it suspends in showDialog with the flag set. The second call finds the
// flag set and returns at once, so it is done while the first one still waits and only one version
// was shown.
TEST_F(AboutFixture, TwoQuickRequestsOpenOneDialogAndTheBrowserHidesWhileItIsOpen) {
  bool firstDone = false, secondDone = false;
  orvel::spawn([](AboutDialogOpener& o, bool& done) -> QCoro::Task<> {
    co_await o.showAboutDialog();
    done = true;
  }(m_opener, firstDone));
  orvel::spawn([](AboutDialogOpener& o, bool& done) -> QCoro::Task<> {
    co_await o.showAboutDialog();
    done = true;
  }(m_opener, secondDone));
  EXPECT_EQ(m_shown, QStringList{"3.1.40 (90)"});
  EXPECT_TRUE(m_open);
  EXPECT_EQ(m_browserShown, std::vector<bool>{false});
  EXPECT_TRUE(secondDone);  // ignored at once
  EXPECT_FALSE(firstDone);

  // Closing the dialog resumes the first call, which clears the flag and rebuilds again, and that
  // rebuild records the browser as shown.
  m_dialog.complete();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(m_open);
  EXPECT_EQ(m_browserShown, (std::vector<bool>{false, true}));
}

// Even when reading the package throws after the flag was set, the flag is cleared and the page
// rebuilt, and the exception still reaches the caller.
TEST_F(AboutFixture, AFailureClearsTheFlagAndReachesTheCaller) {
  // The co_return that is never reached makes the lambda a coroutine, so the exception travels in
  // the returned task rather than escaping the call that creates it.
  m_opener.readPackage = []() -> QCoro::Task<PackageVersion> {
    throw std::runtime_error("no package metadata");
    co_return PackageVersion{};
  };
  EXPECT_THROW(syncWait(m_opener.showAboutDialog()), std::runtime_error);
  EXPECT_FALSE(m_open);
  EXPECT_EQ(m_browserShown, (std::vector<bool>{false, true}));
}

// With the page detached, the call ends without reading anything, showing anything or setting the
// flag.
TEST_F(AboutFixture, NothingOpensOnADetachedPage) {
  m_context.attached = false;
  syncWait(m_opener.showAboutDialog());
  EXPECT_TRUE(m_shown.isEmpty());
  EXPECT_FALSE(m_open);
}

// The home page can go while the opener waits for the end of the frame (the
// window closed at that moment): disposal clears the opener's `alive` as it
// does for every collaborator, and nothing of the page is read after the
// wait, whether the page is only disposed or already freed.
TEST(AboutDialogOpenerTest, APageGoneDuringTheFrameWaitIsNotReadAfterIt) {
  // Holds the context, the flag and the opener in one object, so resetting the unique_ptr frees
  // all three at once. dispose() does what a page disposal does, including clearing the flag
  // behind opener.alive.
  struct Page {
    orvel::HomeContext context;
    bool open = false;
    AboutDialogOpener opener{context, open};
    void dispose() {
      context.disposed = true;
      context.attached = false;
      *opener.alive = false;
    }
  };
  // The first round only disposes the page, and the second round also frees it before the frame
  // wait ends.
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "freed" : "disposed");
    Completer frame;
    int packagesRead = 0;
    QStringList shown;
    auto page = std::make_unique<Page>();
    // The call is held at its first wait until frame.complete(), which gives the test a moment to
    // take the page away.
    page->opener.endOfFrame = [&frame] { return frame.wait(); };
    page->opener.readPackage = [&packagesRead]() -> QCoro::Task<PackageVersion> {
      ++packagesRead;
      co_return PackageVersion{"3.1.40", "90"};
    };
    page->opener.showDialog = [&shown](QString version) -> QCoro::Task<> {
      shown << version;
      co_return;
    };
    bool done = false;
    orvel::spawn([](AboutDialogOpener& opener, bool& done) -> QCoro::Task<> {
      co_await opener.showAboutDialog();
      done = true;
    }(page->opener, done));
    // Confirms the opener really waits on the frame before the page goes. Otherwise the disposal
    // would come too late to test anything.
    ASSERT_TRUE(frame.started());

    page->dispose();
    if (freed) page.reset();
    // Resuming after the disposal ends the call, but it reads no package and shows no dialog.
    frame.complete();
    EXPECT_TRUE(done);
    EXPECT_EQ(packagesRead, 0);
    EXPECT_TRUE(shown.isEmpty());
  }
}

// Each row sets history and whether a controller is present, then checks the answer, the
// controller's calls and the home openings. A known action answers true even when it does nothing
// (empty history, no browser). An unknown name, a non-text argument or no argument answers false.
TEST_F(AboutFixture, ContextMenuActionsAnswerAndAct) {
  struct Case {
    const char* name;
    QJsonArray arguments;
    bool canGoBack;
    bool withController;
    QJsonValue answer;
    std::vector<std::string> calls;
    int homesOpened;
  };
  const Case cases[] = {
      {"reload", {"reload"}, false, true, true, {"reload"}, 0},
      {"back with history", {"back"}, true, true, true, {"goBack"}, 0},
      {"back with an empty history", {"back"}, false, true, true, {}, 0},
      {"reload without a browser", {"reload"}, false, false, true, {}, 0},
      {"back without a browser", {"back"}, true, false, true, {}, 0},
      {"home", {"home"}, false, true, true, {}, 1},
      {"unknown action", {"print"}, false, true, false, {}, 0},
      {"not a text", {3}, false, true, false, {}, 0},
      {"no argument", {}, false, true, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's controller and home list are shared by every row, so each row clears them
    // first.
    m_controller.calls.clear();
    m_controller.canGoBackValue = c.canGoBack;
    m_context.controller = c.withController ? &m_controller : nullptr;
    m_openedHome.clear();
    EXPECT_EQ(syncWait(m_actions.handleAppContextMenuAction(c.arguments)), c.answer);
    EXPECT_EQ(m_controller.calls, c.calls);
    EXPECT_EQ(m_openedHome.size(), c.homesOpened);
    if (c.homesOpened) {
      EXPECT_EQ(m_openedHome.first(), QUrl("https://app.example.com"));
    }
  }
  // None of these actions opens the about dialog.
  EXPECT_TRUE(m_shown.isEmpty());
}

// The about action's answer waits for the dialog. The version is shown at once, but the answer
// stays empty until the dialog completes and only then becomes true.
TEST_F(AboutFixture, AboutKeepsThePageCallPendingUntilTheDialogCloses) {
  std::optional<QJsonValue> answer;
  orvel::spawn(answerInto(m_actions.handleAppContextMenuAction(QJsonArray{QStringLiteral("about")}), answer));
  EXPECT_EQ(m_shown.size(), 1);
  EXPECT_FALSE(answer.has_value());
  m_dialog.complete();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, QJsonValue(true));
}

// The controller's failure comes back as the page call's exception rather than as a false answer.
TEST_F(AboutFixture, AFailingReloadRejectsThePageCall) {
  m_controller.failNext = true;
  EXPECT_THROW(syncWait(m_actions.handleAppContextMenuAction({"reload"})), std::runtime_error);
}

// Clicking the website button calls the callback once and leaves the dialog visible. Only Close
// hides it.
TEST(AppAboutDialogTest, ShowsNameVersionAndWebsiteAndStaysOpenWhenTheWebsiteOpens) {
  int websiteOpened = 0;
  orvel::AppAboutDialog dialog("3.1.40 (90)", "orvel.example.com", [&] { ++websiteOpened; });
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("درباره اورل"));
  QStringList texts;
  for (auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Orvel"));
  EXPECT_TRUE(texts.contains("Version 3.1.40 (90)"));
  EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
  auto* image = dialog.findChild<QLabel*>("launcherImage");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(88, 88));
  EXPECT_FALSE(image->pixmap().isNull());

  EXPECT_EQ(dialog.websiteButton()->text(), "orvel.example.com");
  dialog.websiteButton()->click();
  EXPECT_EQ(websiteOpened, 1);
  EXPECT_TRUE(dialog.isVisible());
  dialog.closeButton()->click();
  EXPECT_FALSE(dialog.isVisible());
}

// The missing-image fallback paints a flat accent square: the packaged
// image must be there and be what is drawn.
TEST(AppAboutDialogTest, TheLauncherImageIsPackaged) {
  // The packaged resource must load. The rendered 88-pixel image must be transparent in its
  // corner.
  const QImage asset = QImage(QStringLiteral(":/orvel/assets/launcher/launcher.png"));
  ASSERT_FALSE(asset.isNull());
  const QImage pixels = orvel::AppAboutDialog::roundedLauncherImage(88, 20, 1).toImage();
  ASSERT_EQ(pixels.size(), QSize(88, 88));
  EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0);  // a rounded corner
  int differentFromFallback = 0;
  // Counts pixels in the central 48×48 block that differ from the fallback's flat accent colour.
  // If none differ, the fallback was drawn.
  for (int y = 20; y < 68; ++y) {
    for (int x = 20; x < 68; ++x) differentFromFallback += pixels.pixelColor(x, y) != QColor(0xC7, 0x00, 0x38);
  }
  EXPECT_GT(differentFromFallback, 0);
}

// An about dialog over a page of a shell in the light or dark theme, shown.
struct DialogOverShell {
  // Fixes the shell's brightness to dark or light, puts a new page into the shell and parents the
  // dialog to that page, so the dialog takes the shell's theme.
  DialogOverShell(bool dark, const QString& version) : brightness(dark), shell(&brightness, false) {
    auto* page = new QWidget;
    shell.replacePage(page);
    dialog = std::make_unique<orvel::AppAboutDialog>(
        version, "orvel.example.com", [this] { ++websiteOpened; }, page);
    dialog->show();
  }
  orvel::platform::FixedBrightness brightness;
  orvel::AppShell shell;
  std::unique_ptr<orvel::AppAboutDialog> dialog;  // goes first, before its page
  int websiteOpened = 0;
};

// Over the home page the dialog takes the shell's theme.
TEST(AppAboutDialogTest, FollowsTheLightOrDarkThemeOfTheScreenBelow) {
  // Pixel (4, 4) lies in the dialog's own background, which must be that theme's surface colour.
  // The name label's style sheet must carry that theme's text colour.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DialogOverShell over(dark, "3.1.40");
    const QImage image = over.dialog->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 4), dark ? QColor(0x14, 0x12, 0x18) : QColor(0xFF, 0xFB, 0xFE));
    auto* name = over.dialog->findChild<QLabel*>("appName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->styleSheet().contains(dark ? "rgba(222, 216, 225, 1)" : "rgba(29, 27, 32, 1)"))
        << name->styleSheet().toStdString();
  }
}

// A dialog named by its Persian title, its texts English, the image left
// out; the focus starts on "Close", Tab reaches the website and comes back;
// the focus ring is drawn at 3:1 at least on both themes' backgrounds.
TEST(AppAboutDialogTest, AssistiveTechnologyAndTheKeyboardMeetIt) {
  // namedNodes gives each accessible node's role and name in order. The launcher image must not be
  // among the accessible objects. The dialog is Persian while its version label and Close button
  // are English.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DialogOverShell over(dark, "3.1.40 (90)");
    orvel::AppAboutDialog& dialog = *over.dialog;
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    EXPECT_EQ(
        orvel::testing::namedNodes(&dialog),
        (QStringList{QString::fromUtf8("dialog درباره اورل"), "label Orvel",
                     "label Version 3.1.40 (90)", "button orvel.example.com", "button Close"}));
    EXPECT_FALSE(orvel::testing::accessibleObjects(&dialog).contains(
        dialog.findChild<QLabel*>("launcherImage")));
    EXPECT_EQ(dialog.locale().language(), QLocale::Persian);
    EXPECT_EQ(dialog.findChild<QLabel*>("version")->locale().language(), QLocale::English);
    EXPECT_EQ(dialog.closeButton()->locale().language(), QLocale::English);

    // Focus starts on Close, and one Tab moves it to the website button.
    EXPECT_TRUE(dialog.closeButton()->hasFocus());
    QTest::keyClick(&dialog, Qt::Key_Tab);
    EXPECT_TRUE(dialog.websiteButton()->hasFocus());
    // Enter and Space press the focused button: the website opens, the
    // dialog stays.
    QTest::keyClick(dialog.websiteButton(), Qt::Key_Return);
    QTest::keyClick(dialog.websiteButton(), Qt::Key_Space);
    EXPECT_EQ(over.websiteOpened, 2);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Tab);
    EXPECT_TRUE(dialog.closeButton()->hasFocus());

    // The border's middle row against the dialog's background beside the button.
    auto* close = dialog.closeButton();
    // Samples one pixel inside the top border of the focused Close button (y = 1) and one 3 pixels
    // above the button, which lies in the dialog's background. Their contrast must be at least
    // 3.0.
    const QPoint ring = close->mapTo(&dialog, QPoint(close->width() / 2, 1));
    const QPoint beside = close->mapTo(&dialog, QPoint(close->width() / 2, -3));
    EXPECT_GE(orvel::testing::drawnContrast(&dialog, ring, beside), 3.0);
  }
}

}  // namespace
