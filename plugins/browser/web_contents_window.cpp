#include "web_contents_window.h"

#include <QChildEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLayout>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineView>

namespace orvel::plugins {
namespace {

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
  for (auto it = m_adopted.crbegin(); it != m_adopted.crend(); ++it) {
    if (it->widget && it->window) return it->window;
  }
  return nullptr;
}

bool WebContentsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view) {
    // A page widget is announced while it is still being made and joins
    // the view's layout after: look again once that has happened.
    const bool childAdded = event->type() == QEvent::ChildAdded &&
                            static_cast<QChildEvent*>(event)->child()->isWidgetType();
    if ((childAdded || event->type() == QEvent::LayoutRequest) && !m_scanScheduled) {
      m_scanScheduled = true;
      QTimer::singleShot(0, this, [this] {
        m_scanScheduled = false;
        adoptNewWidgets();
      });
    }
    return false;
  }
  if (event->type() == QEvent::Resize) {
    // The window and the page's item follow the widget they stand in for.
    for (const Adopted& adopted : m_adopted) {
      if (adopted.widget != watched || !adopted.container) continue;
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      adopted.container->setGeometry(QRect(QPoint(0, 0), size));
      if (adopted.item) adopted.item->setSize(size);
    }
    return false;
  }
  if (auto* window = qobject_cast<QQuickWindow*>(watched)) return forwardDrag(window, event);
  return false;
}

void WebContentsWindow::adoptNewWidgets() {
  m_adopted.removeIf([](const Adopted& adopted) { return adopted.widget.isNull(); });
  const auto widgets = m_view->findChildren<QQuickWidget*>(Qt::FindDirectChildrenOnly);
  for (QQuickWidget* widget : widgets) {
    // The page's widget sits in the view's layout; a pop-up never does.
    if (widget->isWindow() || m_view->layout() == nullptr ||
        m_view->layout()->indexOf(widget) < 0) {
      continue;
    }
    const bool known =
        std::any_of(m_adopted.cbegin(), m_adopted.cend(),
                    [widget](const Adopted& adopted) { return adopted.widget == widget; });
    if (!known) adopt(widget);
  }
}

void WebContentsWindow::adopt(QQuickWidget* widget) {
  Adopted adopted;
  adopted.widget = widget;
  m_adopted.append(adopted);  // once, even when it cannot be moved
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
  m_adopted.last().container = container;
  m_adopted.last().window = window;
  m_adopted.last().item = item;
}

bool WebContentsWindow::forwardDrag(QQuickWindow* window, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
      type != QEvent::Drop) {
    return false;
  }
  const auto adopted = std::find_if(m_adopted.cbegin(), m_adopted.cend(),
                                    [window](const Adopted& a) { return a.window == window; });
  if (adopted == m_adopted.cend() || !adopted->container) return false;
  if (type == QEvent::DragLeave) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(m_view, &leave);
    return true;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  const QPoint position = adopted->container->mapTo(m_view, drop->position().toPoint());
  if (type == QEvent::Drop) {
    QDropEvent copy(QPointF(position), drop->possibleActions(), drop->mimeData(), drop->buttons(),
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
    QDragEnterEvent copy(position, drop->possibleActions(), drop->mimeData(), drop->buttons(),
                         drop->modifiers());
    QCoreApplication::sendEvent(m_view, &copy);
    answer(copy);
  } else {
    QDragMoveEvent copy(position, drop->possibleActions(), drop->mimeData(), drop->buttons(),
                        drop->modifiers());
    QCoreApplication::sendEvent(m_view, &copy);
    answer(copy);
  }
  return true;
}

}  // namespace orvel::plugins
