/*
 * Turns a plain-text label into text that keyboard users can reach, select and copy. The
 * constructor reserves kRingMargin on each side, which paintEvent fills with a 2-pixel rounded
 * ring while focused. focusInEvent selects all text on non-mouse focus, and keyPressEvent routes
 * Shift+F10 to the same context menu as the Menu key.
 */
#include "shell/selectable_text.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace orvel {

SelectableText::SelectableText(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setContentsMargins(kRingMargin, kRingMargin, kRingMargin, kRingMargin);
}

void SelectableText::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  // Mouse and popup focus are excluded so a click can place its own selection, and coming back
  // from the context menu does not replace a partial selection the user made.
  if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason) {
    setSelection(0, static_cast<int>(text().size()));
  }
}

void SelectableText::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 opens the menu the Menu key opens.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    const QPoint at = contentsRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
    contextMenuEvent(&menu);
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void SelectableText::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

}  // namespace orvel
