// The page's own Qt Quick window over a real Qt WebEngine view: which of
// the view's widgets it takes the page from, that the page keeps the view's
// size, that a new page widget is taken too, and that drags and drops over
// the window still reach the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

#include "web_contents_window.h"

namespace orvel::plugins {
namespace {

// Runs the event loop until `condition` holds; false when it still does not
// after a minute (a hung engine, not a slow one, fails the test).
bool runUntil(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(60000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  runUntil([&] { return done; });
  return result;
}

// A page that records what is dropped on it, with a select element at its
// top left.
const char kPage[] = R"(<!doctype html><html><body style="margin:0;height:100vh">
<select id="choice" style="position:fixed;left:0;top:0;width:200px;height:40px">
<option>one</option><option>two</option><option>three</option></select>
<script>
  window.dropped = null;
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => { e.preventDefault(); window.dropped = e.dataTransfer.getData('text/plain'); });
</script></body></html>)";

class WebContentsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_view.resize(800, 500);
    m_contents = new WebContentsWindow(&m_view);
    m_view.show();
    load(m_view.page());
  }

  void load(QWebEnginePage* page) {
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &m_view,
                     [&loaded](bool) { loaded = true; });
    page->setHtml(QString::fromUtf8(kPage), QUrl(QStringLiteral("http://orvel.test/")));
    ASSERT_TRUE(runUntil([&] { return loaded && m_contents->window() != nullptr; }));
  }

  // The view's page widget (not a pop-up): the page's item has left it.
  QQuickWidget* pageWidget() const {
    for (auto* widget : m_view.findChildren<QQuickWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!widget->isWindow()) return widget;
    }
    return nullptr;
  }

  QWebEngineView m_view;
  WebContentsWindow* m_contents = nullptr;
};

TEST_F(WebContentsWindowTest, ThePageDrawsInItsOwnWindowAtTheViewsSize) {
  QQuickWindow* window = m_contents->window();
  QQuickWidget* widget = pageWidget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->rootObject()->childItems().isEmpty());
  ASSERT_EQ(window->contentItem()->childItems().size(), 1);
  QQuickItem* item = window->contentItem()->childItems().first();

  for (const QSize size : {QSize(640, 400), QSize(1000, 620)}) {
    m_view.resize(size);
    EXPECT_TRUE(runUntil([&] {
      return item->size() == QSizeF(size) && window->size() == size &&
             evaluate(m_view.page(), QStringLiteral("innerWidth + 'x' + innerHeight")).toString() ==
                 QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    })) << size.width()
        << "x" << size.height();
  }
}

TEST_F(WebContentsWindowTest, ASelectListsPopUpKeepsItsOwnWidgetAndThePageStillFollowsTheView) {
  QQuickWindow* window = m_contents->window();
  QQuickItem* item = window->contentItem()->childItems().first();
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
  QQuickWidget* popUp = nullptr;
  ASSERT_TRUE(runUntil([&] {
    for (auto* widget : m_view.findChildren<QQuickWidget*>()) {
      if (widget->isWindow() && widget->isVisible()) popUp = widget;
    }
    return popUp != nullptr;
  }));
  // Past the moment the pop-up's widget was made and shown.
  ASSERT_TRUE(runUntil([&] { return !popUp->rootObject()->childItems().isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(popUp->rootObject()->childItems().isEmpty());
  EXPECT_EQ(m_contents->window(), window);

  m_view.resize(700, 450);
  EXPECT_TRUE(runUntil(
      [&] { return item->size() == QSizeF(700, 450) && window->size() == QSize(700, 450); }));
}

TEST_F(WebContentsWindowTest, APageWidgetMadeLaterIsTakenToo) {
  QPointer<QQuickWindow> first = m_contents->window();
  auto* page = new QWebEnginePage(&m_view);
  m_view.setPage(page);
  load(page);
  ASSERT_TRUE(runUntil([&] { return m_contents->window() != first.data(); }));
  ASSERT_NE(m_contents->window(), nullptr);
  EXPECT_EQ(m_contents->window()->contentItem()->childItems().size(), 1);
  EXPECT_TRUE(pageWidget()->rootObject()->childItems().isEmpty());
}

TEST_F(WebContentsWindowTest, ADropOverTheWindowReachesThePage) {
  QQuickWindow* window = m_contents->window();
  QMimeData data;
  data.setText(QStringLiteral("lesson 31"));
  const QPoint at(200, 150);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at + QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  QDropEvent drop(QPointF(at + QPoint(5, 5)), Qt::CopyAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  EXPECT_TRUE(runUntil([&] {
    return evaluate(m_view.page(), QStringLiteral("window.dropped")).toString() ==
           QStringLiteral("lesson 31");
  }));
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
