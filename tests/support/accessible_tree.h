#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "shell/app_theme.h"

namespace orvel::testing {

// Visits the accessibility tree under a widget depth first, the widget's
// own node first; with `skipHidden`, hidden nodes and what is under them
// are left out, as a screen reader leaves them out.
inline void visitAccessible(QWidget* widget, bool skipHidden,
                            const std::function<void(QAccessibleInterface*)>& visit) {
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (node == nullptr || (skipHidden && node->state().invisible)) return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(widget));
}

// The tree as a screen reader walks it: one entry per shown node, "role
// name" (the role by a short name).
inline QStringList accessibleTree(QWidget* widget) {
  const auto roleName = [](QAccessible::Role role) {
    switch (role) {
      case QAccessible::AlertMessage:
        return QStringLiteral("alert");
      case QAccessible::Button:
        return QStringLiteral("button");
      case QAccessible::StaticText:
        return QStringLiteral("label");
      case QAccessible::ProgressBar:
        return QStringLiteral("progressbar");
      case QAccessible::Dialog:
        return QStringLiteral("dialog");
      case QAccessible::Client:
        return QStringLiteral("filler");
      case QAccessible::Graphic:
        return QStringLiteral("image");
      default:
        return QStringLiteral("role%1").arg(int(role));
    }
  };
  QStringList nodes;
  visitAccessible(widget, true, [&](QAccessibleInterface* node) {
    nodes << roleName(node->role()) + QLatin1Char(' ') + node->text(QAccessible::Name);
  });
  return nodes;
}

// The objects behind the nodes of that tree, hidden ones included.
inline QList<QObject*> accessibleObjects(QWidget* widget) {
  QList<QObject*> objects;
  visitAccessible(widget, false, [&](QAccessibleInterface* node) { objects << node->object(); });
  return objects;
}

// The nodes of a tree that carry a name, the containers without one left out.
inline QStringList namedNodes(QWidget* widget) {
  QStringList named;
  for (const QString& node : accessibleTree(widget)) {
    if (!node.endsWith(QLatin1Char(' '))) named << node;
  }
  return named;
}

// The contrast of a focus ring as drawn: the ring's pixel at `ring` against
// the pixel at `beside` (what the ring stands on), in a grab of the widget.
inline double drawnContrast(QWidget* widget, QPoint ring, QPoint beside) {
  const QImage image = widget->grab().toImage();
  return contrastRatio(image.pixelColor(ring), image.pixelColor(beside));
}

}  // namespace orvel::testing
