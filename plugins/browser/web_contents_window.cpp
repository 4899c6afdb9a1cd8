#include "web_contents_window.h"

#include <QChildEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineView>

namespace orvel::plugins {
namespace {

const char kAdopted[] = "orvelWebContentsWindow";

// The page's scene item: the one child of the widget's root item.
QQuickItem* pageItem(QQuickWidget* widget) {
  QQuickItem* root = widget->rootObject();
  if (root == nullptr) return nullptr;
  const QList<QQuickItem*> items = root->childItems();
  return items.size() == 1 ? items.first() : nullptr;
}

}  // namespace

WebContentsWindow::WebContentsWindow(QWebEngineView* view) : QObject(view), m_view(view) {
  view->installEventFilter(this);
  adoptNewWidgets();
}

QQuickWindow* WebContentsWindow::window() const {
  return m_window.data();
}

bool WebContentsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view) {
    // A child is announced while it is still being made: look at it once
    // it is complete (and a pop-up has become a window of its own).
    if (event->type() == QEvent::ChildAdded && !m_scanScheduled &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
      m_scanScheduled = true;
      QTimer::singleShot(0, this, [this] {
        m_scanScheduled = false;
        adoptNewWidgets();
      });
    }
    return false;
  }
  if (watched == m_widget && event->type() == QEvent::Resize && m_container) {
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    m_container->setGeometry(QRect(QPoint(0, 0), size));
    if (m_item) m_item->setSize(size);
    return false;
  }
  if (auto* window = qobject_cast<QQuickWindow*>(watched)) return forwardDrag(window, event);
  return false;
}

void WebContentsWindow::adoptNewWidgets() {
  const auto widgets = m_view->findChildren<QQuickWidget*>(Qt::FindDirectChildrenOnly);
  for (QQuickWidget* widget : widgets) {
    if (widget->isWindow() || widget->property(kAdopted).isValid()) continue;
    widget->setProperty(kAdopted, true);
    adopt(widget);
  }
}

void WebContentsWindow::adopt(QQuickWidget* widget) {
  QQuickItem* item = pageItem(widget);
  if (item == nullptr) return;
  // The window draws with the graphics the program chose for Qt Quick. Its
  // white shows only where the page has not drawn yet.
  auto* window = new QQuickWindow;
  window->setColor(Qt::white);
  auto* container = QWidget::createWindowContainer(window, widget);
  container->setObjectName(QStringLiteral("WebContentsWindow"));
  container->setGeometry(widget->rect());
  const bool hadFocus = item->hasActiveFocus();
  item->setParentItem(window->contentItem());
  item->setPosition(QPointF(0, 0));
  item->setSize(widget->size());
  if (hadFocus) item->forceActiveFocus();
  // Focus given to the view reaches the window, and with it the page.
  const bool widgetHadFocus = widget->hasFocus();
  widget->setFocusProxy(container);
  if (widgetHadFocus) container->setFocus();
  widget->installEventFilter(this);
  window->installEventFilter(this);
  container->show();
  m_widget = widget;
  m_container = container;
  m_window = window;
  m_item = item;
}

bool WebContentsWindow::forwardDrag(QQuickWindow* window, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
      type != QEvent::Drop) {
    return false;
  }
  auto* container = qobject_cast<QWidget*>(window == m_window ? m_container.data() : nullptr);
  if (container == nullptr) return false;
  if (type == QEvent::DragLeave) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(m_view, &leave);
    return true;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  const QPointF position = container->mapTo(m_view, drop->position().toPoint());
  if (type == QEvent::Drop) {
    QDropEvent copy(position, drop->possibleActions(), drop->mimeData(), drop->buttons(),
                    drop->modifiers());
    QCoreApplication::sendEvent(m_view, &copy);
    drop->setDropAction(copy.dropAction());
    drop->setAccepted(copy.isAccepted());
    return true;
  }
  auto answer = [drop](QDragMoveEvent& copy) {
    drop->setDropAction(copy.dropAction());
    drop->setAccepted(copy.isAccepted());
  };
  if (type == QEvent::DragEnter) {
    QDragEnterEvent copy(position.toPoint(), drop->possibleActions(), drop->mimeData(),
                         drop->buttons(), drop->modifiers());
    QCoreApplication::sendEvent(m_view, &copy);
    answer(copy);
  } else {
    QDragMoveEvent copy(position.toPoint(), drop->possibleActions(), drop->mimeData(),
                        drop->buttons(), drop->modifiers());
    QCoreApplication::sendEvent(m_view, &copy);
    answer(copy);
  }
  return true;
}

}  // namespace orvel::plugins
