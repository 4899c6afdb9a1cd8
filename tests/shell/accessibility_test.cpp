// The shared widgets as assistive technology and the keyboard meet them:
// the action button, selectable text, panels and their decoration, the
// busy indicator, and the contrast of the focus rings as drawn.
#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "accessible_tree.h"
#include "shell/accessibility.h"
#include "shell/action_button.h"
#include "shell/app_theme.h"
#include "shell/circular_progress_indicator.h"
#include "shell/panel.h"
#include "shell/pictogram.h"
#include "shell/selectable_text.h"

using orvel::ActionButton;
using orvel::testing::accessibleTree;
using orvel::testing::drawnContrast;

namespace {

// A window with one action button (and a second focusable widget after it,
// so that a lost focus would have somewhere to go), active, the button
// focused.
class ActionButtonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&m_window);
    m_button = new ActionButton(orvel::Pictogram::Kind::Refresh, &m_window);
    m_button->setLabels("Try again", "Checking...");
    layout->addWidget(m_button);
    m_next = new QLabel("next", &m_window);
    m_next->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_next);
    QObject::connect(m_button, &QPushButton::clicked, [this] { ++m_pressed; });
    m_window.resize(420, 160);
    m_window.show();
    QApplication::setActiveWindow(&m_window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    m_button->setFocus();
  }
  QAccessibleInterface* node() { return QAccessible::queryAccessibleInterface(m_button); }

  QWidget m_window;
  ActionButton* m_button = nullptr;
  QLabel* m_next = nullptr;
  int m_pressed = 0;
};

TEST_F(ActionButtonFixture, EnterReturnAndSpacePressIt) {
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    QTest::keyClick(m_button, key);
  }
  EXPECT_EQ(m_pressed, 3);
  QTest::keyClick(m_button, Qt::Key_Return, Qt::ShiftModifier);  // not a press
  EXPECT_EQ(m_pressed, 3);
}

TEST_F(ActionButtonFixture, AssistiveTechnologySeesOnePushButtonNamedByItsText) {
  EXPECT_EQ(accessibleTree(m_button),
            QStringList{"button Try again"});  // no pictogram, no inner label
  EXPECT_TRUE(node()->state().focusable);
  EXPECT_TRUE(node()->state().focused);
  EXPECT_FALSE(node()->state().busy);
  auto* actions = node()->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(m_pressed, 1);
}

TEST_F(ActionButtonFixture, BusyItKeepsTheFocusAndCannotBePressed) {
  m_button->setBusy(true);
  EXPECT_TRUE(m_button->hasFocus());
  EXPECT_EQ(node()->text(QAccessible::Name), "Checking...");
  EXPECT_TRUE(node()->state().busy);
  EXPECT_TRUE(node()->state().disabled);

  for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
    QTest::keyClick(m_button, key);
  QTest::mouseClick(m_button, Qt::LeftButton);
  node()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(m_pressed, 0);
  EXPECT_TRUE(m_button->hasFocus());

  m_button->setBusy(false);
  EXPECT_TRUE(m_button->hasFocus());
  EXPECT_EQ(node()->text(QAccessible::Name), "Try again");
  EXPECT_FALSE(node()->state().disabled);
  QTest::keyClick(m_button, Qt::Key_Return);
  EXPECT_EQ(m_pressed, 1);
}

// The ring as drawn, 4 pixels inside the top edge, against the fill 10
// pixels in, on both themes' surfaces, idle and busy.
TEST_F(ActionButtonFixture, TheFocusRingStandsOutThreeToOneOnEveryFill) {
  for (const bool dark : {false, true}) {
    const orvel::AppTheme theme = dark ? orvel::darkTheme() : orvel::lightTheme();
    QPalette palette = m_window.palette();
    palette.setColor(QPalette::Window, theme.surface);
    m_window.setPalette(palette);
    m_window.setAutoFillBackground(true);
    QColor busyFill = theme.primary;
    busyFill.setAlphaF(0.6);
    m_button->setColors({theme.primary, busyFill, Qt::white, theme.surface});
    for (const bool busy : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (busy ? ", busy" : ""));
      m_button->setBusy(busy);
      const QPoint ring(m_button->width() / 4, 4);
      const QPoint fill(m_button->width() / 4, 10);
      EXPECT_GE(drawnContrast(m_button, ring, fill), 3.0);
      m_next->setFocus();
      EXPECT_LT(drawnContrast(m_button, ring, fill), 1.05) << "no ring without the focus";
      m_button->setFocus();
    }
  }
}

TEST(SelectableTextTest, TheKeyboardReachesSelectsAndCopiesIt) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* before = new QLabel("before", &window);
  before->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(before);
  const QString path = "/home/user/.local/state/Orvel/logs/startup.log";
  auto* text = new orvel::SelectableText(path, &window);
  layout->addWidget(text);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();

  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_TRUE(text->hasFocus());
  EXPECT_EQ(text->selectedText(), path);
  QApplication::clipboard()->clear();
  QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), path);

  // The ring in the text's colour, 3:1 at least against the background.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    window.setPalette((dark ? orvel::darkTheme() : orvel::lightTheme()).palette());
    window.setAutoFillBackground(true);
    EXPECT_GE(drawnContrast(text, QPoint(text->width() / 2, 1), QPoint(text->width() / 2, 3)), 3.0);
  }
  const auto* node = QAccessible::queryAccessibleInterface(text);
  EXPECT_EQ(node->text(QAccessible::Name), path);
  EXPECT_TRUE(node->state().focused);
}

// Decoration stays out of a panel's children; its role and name are the
// ones given.
TEST(PanelTest, LeavesDecorationOutAndTakesItsRole) {
  orvel::Panel panel;
  auto* layout = new QVBoxLayout(&panel);
  layout->addWidget(new orvel::Pictogram(orvel::Pictogram::Kind::CloudOff, 44, &panel));
  auto* image = new QLabel(&panel);
  orvel::accessibility::setDecorative(image);
  layout->addWidget(image);
  layout->addWidget(new QLabel("Title", &panel));
  orvel::accessibility::setRole(&panel, QAccessible::AlertMessage);
  panel.setAccessibleName("Title");
  panel.show();
  EXPECT_EQ(accessibleTree(&panel), (QStringList{"alert Title", "label Title"}));
  auto* node = QAccessible::queryAccessibleInterface(&panel);
  auto* label = node->child(0);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(node->indexOfChild(label), 0);
  EXPECT_EQ(label->parent()->object(), &panel);
}

TEST(BusyIndicatorTest, IsABusyProgressBarWithTheNameItIsGiven) {
  orvel::CircularProgressIndicator indicator;
  indicator.setAccessibleName("Loading");
  indicator.show();
  auto* node = QAccessible::queryAccessibleInterface(&indicator);
  EXPECT_EQ(node->role(), QAccessible::ProgressBar);
  EXPECT_EQ(node->text(QAccessible::Name), "Loading");
  EXPECT_TRUE(node->state().busy);
}

}  // namespace
