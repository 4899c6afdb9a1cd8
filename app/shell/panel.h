#pragma once

#include <QWidget>

namespace orvel {

// A plain container as assistive technology sees it: a filler (or the role
// given with accessibility::setRole) with its accessible name and
// description, whose decorative children stay out of the tree.
//
// Thread: UI thread.
class Panel : public QWidget {
  Q_OBJECT
  Q_CLASSINFO("accessibleKind", "panel")

 public:
  explicit Panel(QWidget* parent = nullptr);
};

}  // namespace orvel
