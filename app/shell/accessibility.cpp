#include "shell/accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QDialog>
#include <QFocusFrame>
#include <QMenu>
#include <QMetaClassInfo>
#include <QWidget>

namespace orvel::accessibility {
namespace {

constexpr const char* kKind = "accessibleKind";
constexpr const char* kDecorative = "accessibleDecorative";
constexpr const char* kRole = "accessibleRole";

// The child widgets assistive technology sees: the toolkit's choice (no
// windows, menus or focus frames) less the decoration.
QList<QWidget*> visibleChildren(const QWidget* widget) {
  QList<QWidget*> children;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow() || qobject_cast<QMenu*>(child) ||
        qobject_cast<QFocusFrame*>(child) || isDecorative(child)) {
      continue;
    }
    children.append(child);
  }
  return children;
}

class PanelInterface : public QAccessibleWidget {
 public:
  explicit PanelInterface(QWidget* widget)
      : QAccessibleWidget(
            widget, qobject_cast<QDialog*>(widget) ? QAccessible::Dialog : QAccessible::Client) {}

  QAccessible::Role role() const override {
    const QVariant role = widget()->property(kRole);
    return role.isValid() ? static_cast<QAccessible::Role>(role.toInt())
                          : QAccessibleWidget::role();
  }
  int childCount() const override { return static_cast<int>(visibleChildren(widget()).size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> children = visibleChildren(widget());
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return static_cast<int>(
        visibleChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
  }
};

class BusyIndicatorInterface : public QAccessibleWidget {
 public:
  explicit BusyIndicatorInterface(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = true;
    return state;
  }
};

class ActionButtonInterface : public QAccessibleWidget {
 public:
  explicit ActionButtonInterface(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (busy()) {
      state.busy = true;
      state.disabled = true;
    }
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (!busy() && button()->isEnabled()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  bool busy() const { return widget()->property("busy").toBool(); }
};

// Answers only under the name of a class that declares (or inherits) the
// kind, never under a toolkit class's name: a widget being destroyed is
// asked for under its base classes' names, and gets the toolkit's own.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass()) {
    if (className != QLatin1String(meta->className())) continue;
    const int index = meta->indexOfClassInfo(kKind);
    if (index < 0) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    const QByteArray kind = meta->classInfo(index).value();
    if (kind == "panel") return new PanelInterface(widget);
    if (kind == "busyIndicator") return new BusyIndicatorInterface(widget);
    if (kind == "actionButton" && qobject_cast<QAbstractButton*>(object))
      return new ActionButtonInterface(widget);
    return nullptr;
  }
  return nullptr;
}

}  // namespace

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

void setDecorative(QWidget* widget) {
  widget->setProperty(kDecorative, true);
}

bool isDecorative(const QWidget* widget) {
  return widget->property(kDecorative).toBool();
}

void setRole(QWidget* widget, QAccessible::Role role) {
  widget->setProperty(kRole, static_cast<int>(role));
}

QLocale persian() {
  return QLocale(QLocale::Persian, QLocale::Iran);
}

QLocale english() {
  return QLocale(QLocale::English, QLocale::UnitedStates);
}

void announce(QWidget* alert, QWidget* widget) {
  if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
  if (alert != nullptr) {
    // Spoken by platforms that have an alert event (Windows); on AT-SPI the
    // focus moving into the alert is what the screen reader presents.
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace orvel::accessibility
