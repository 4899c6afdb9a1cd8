/*
 * Installs the accessibility support when the panel is built so the panel kind applies from the
 * start.
 */
#include "shell/panel.h"

#include "shell/accessibility.h"

namespace orvel {

Panel::Panel(QWidget* parent) : QWidget(parent) {
  accessibility::install();
}

}  // namespace orvel
