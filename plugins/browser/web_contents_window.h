#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWidget;
class QQuickWindow;
class QWebEngineView;
class QWidget;

namespace orvel::plugins {

// Shows a web view's page in a Qt Quick window of its own.
//
// QWebEngineView draws its page through a QQuickWidget: the page's scene is
// rendered into the widget's own image (software) or texture (OpenGL), which
// the main window then paints or composites again with its other widgets,
// for every frame of a playing video. This moves the page's scene item into
// a QQuickWindow embedded where that widget is, which renders straight to
// its own surface. The view's widget stays where it was, covered, so the
// view still shows, hides, sizes and focuses the page through it. The
// window takes the pointer, wheel and keys for the item; drags and drops
// are handed to the view, which handles them as before.
//
// Every page widget the view makes is adopted (a new one comes with a new
// render process); the view's pop-ups (a select element's list) are
// windows of their own and are left as they are. A widget whose scene is
// not the single item this expects is left as it is too.
//
// Thread: UI thread. Ownership: a child of the view. Each embedded window
// and its container belong to the widget whose page they show and go with
// it; the page's item is the engine's, only borrowed.
class WebContentsWindow : public QObject {
  Q_OBJECT

 public:
  explicit WebContentsWindow(QWebEngineView* view);

  // The window that shows the view's page now, or nullptr before the page
  // has a widget (or when it could not be moved).
  QQuickWindow* window() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A page widget of the view, and what stands in for it.
  struct Adopted {
    QPointer<QQuickWidget> widget;
    QPointer<QWidget> container;
    QPointer<QQuickWindow> window;
    QPointer<QQuickItem> item;
  };

  void adoptNewWidgets();
  void adopt(QQuickWidget* widget);
  bool forwardDrag(QQuickWindow* window, QEvent* event);

  QWebEngineView* m_view;
  QList<Adopted> m_adopted;
  bool m_scanScheduled = false;
};

}  // namespace orvel::plugins
