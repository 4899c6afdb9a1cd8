// A bare Qt WebEngine window loading one address: the peer the client's
// start-up and playback are measured against. Like the client, it keeps a
// disk-backed profile under the user's data folder (the benchmarks give
// every run fresh folders), and lets a page's element take the whole
// screen (the window then shows full screen). Prints "bare view loaded:
// ok" (or "failed") on stderr when its first load has finished.
//
// Usage: bare_view [--quick-window] ADDRESS
//
// --quick-window is an experiment of the playback benchmark: the web
// contents' scene item is taken out of the view's QQuickWidget (which
// renders into an image of its own, then painted into the window's
// backing store) and put into a QQuickWindow of its own, embedded where
// the widget was, which renders straight into its backing store.
#include <QApplication>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>

namespace {

// Keeps the embedded window and the moved item the size of the widget
// they cover.
class FollowSize : public QObject {
 public:
  FollowSize(QWidget* widget, QWidget* container, QQuickItem* item)
      : QObject(widget), m_widget(widget), m_container(container), m_item(item) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget && event->type() == QEvent::Resize) {
      m_container->setGeometry(m_widget->rect());
      m_item->setSize(m_widget->size());
    }
    return false;
  }

 private:
  QWidget* m_widget;
  QWidget* m_container;
  QQuickItem* m_item;
};

void moveContentsToQuickWindow(QWebEngineView* view) {
  auto* poll = new QTimer(view);
  QObject::connect(poll, &QTimer::timeout, view, [view, poll] {
    auto* widget = view->findChild<QQuickWidget*>();
    if (widget == nullptr || widget->rootObject() == nullptr ||
        widget->rootObject()->childItems().isEmpty())
      return;
    poll->stop();
    QQuickItem* item = widget->rootObject()->childItems().first();
    auto* window = new QQuickWindow;
    auto* container = QWidget::createWindowContainer(window, widget);
    container->setGeometry(widget->rect());
    item->setParentItem(window->contentItem());
    item->setPosition(QPointF(0, 0));
    item->setSize(widget->size());
    widget->installEventFilter(new FollowSize(widget, container, item));
    container->show();
  });
  poll->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const bool quickWindow = argc > 2 && std::strcmp(argv[1], "--quick-window") == 0;
  if (argc < 2 + (quickWindow ? 1 : 0)) return 2;
  const char* address = argv[argc - 1];
  QWebEngineProfile profile(QStringLiteral("bare"));
  QWebEngineView view;  // destroyed before the profile, with its page
  auto* page = new QWebEnginePage(&profile, &view);
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  view.setPage(page);
  view.resize(1280, 720);
  QObject::connect(page, &QWebEnginePage::fullScreenRequested, &view,
                   [&view](QWebEngineFullScreenRequest request) {
                     request.accept();
                     if (request.toggleOn()) {
                       view.showFullScreen();
                     } else {
                       view.showNormal();
                     }
                   });
  if (quickWindow) moveContentsToQuickWindow(&view);
  bool reported = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&reported](bool ok) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "bare view loaded: %s\n", ok ? "ok" : "failed");
    std::fflush(stderr);
  });
  view.load(QUrl(QString::fromUtf8(address)));
  view.show();
  return app.exec();
}
