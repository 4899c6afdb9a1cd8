/*
 * Draws a push button whose face is a pictogram and label centred as one row, or a rotating
 * spinner and the busy label while busy. Busy is a flag, not a disabled widget: setBusy swaps the
 * text, the spinner and the accessible state, while hitButton and the key handlers refuse presses.
 * The spinner timer runs only while the button is busy and visible, and setBusy, showEvent and
 * hideEvent keep it that way.
 */
#include "shell/action_button.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "shell/accessibility.h"
#include "shell/app_theme.h"
#include "shell/circular_progress_indicator.h"

namespace orvel {
namespace {
constexpr int kHeight = 48;
constexpr int kPadding = 16;
constexpr int kIconSize = 20;
constexpr int kSpacing = 8;
constexpr qreal kRadius = 12;
constexpr qreal kRingInset = 3;
constexpr qreal kRingWidth = 2;
}  // namespace

ActionButton::ActionButton(Pictogram::Kind pictogram, QWidget* parent)
    : QPushButton(parent), m_pictogram(pictogram) {
  accessibility::install();
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Defaults until setColors: the accent fill, the same accent at alpha 153 (60 %) while busy, and
  // a white label and surface.
  m_colors = {QColor(0xC7, 0x00, 0x38), QColor(0xC7, 0x00, 0x38, 153), Qt::white, Qt::white};
  // At 6 degrees every 16 ms, the spinner makes one turn per 60 ticks, about once a second.
  m_spinner.setInterval(16);
  connect(&m_spinner, &QTimer::timeout, this, [this] {
    m_angle = (m_angle + 6) % 360;
    update();
  });
}

void ActionButton::setLabels(const QString& label, const QString& busyLabel) {
  m_label = label;
  m_busyLabel = busyLabel;
  setText(m_busy ? m_busyLabel : m_label);
}

void ActionButton::setBusy(bool busy) {
  if (busy == m_busy) return;
  m_busy = busy;
  // Drops a press already in progress so that no later release can complete it as a click.
  if (busy) setDown(false);
  setText(busy ? m_busyLabel : m_label);
  updateSpinner();
  update();
  QAccessible::State changed;
  changed.busy = true;
  changed.disabled = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void ActionButton::setColors(const Colors& colors) {
  m_colors = colors;
  update();
}

QColor ActionButton::currentFill() const {
  // The fill is composited over the surface so the ring colour is chosen against what is actually
  // seen; a red channel of 199 at alpha 153 over white gives about 221.
  return m_busy ? compositeOver(m_colors.busyFill, m_colors.surface)
                : compositeOver(m_colors.fill, m_colors.surface);
}

QColor ActionButton::focusRingColor() const {
  return focusRingOn(currentFill());
}

QFont ActionButton::labelFont() const {
  QFont font = this->font();
  font.setPixelSize(15);
  font.setBold(true);
  return font;
}

QSize ActionButton::sizeHint() const {
  const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
  // Padding, icon and gap add 60 px to the width of the text.
  return {kPadding * 2 + kIconSize + kSpacing + textWidth, kHeight};
}

QSize ActionButton::minimumSizeHint() const {
  return {kPadding * 2 + kIconSize, kHeight};
}

void ActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(shape, m_busy ? m_colors.busyFill : m_colors.fill);

  // Pictogram (or spinner) and label, centred as one row; right to left the
  // pictogram stands on the right of the label.
  const QFont font = labelFont();
  const QString label = text();
  const int textWidth = QFontMetrics(font).horizontalAdvance(label);
  const int rowWidth = kIconSize + kSpacing + textWidth;
  // Example: a 300 px box and 100 px of text give a 128 px row starting at 86; left to right the
  // icon sits at 86 and the text at 114, right to left the text sits at 86 and the icon at 194.
  const qreal left = (box.width() - rowWidth) / 2.0;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const qreal iconX = rtl ? left + textWidth + kSpacing : left;
  const qreal textX = rtl ? left : left + kIconSize + kSpacing;
  const QRectF iconBox(iconX, (box.height() - kIconSize) / 2.0, kIconSize, kIconSize);
  if (m_busy) {
    CircularProgressIndicator::paintArc(painter, iconBox, m_angle, m_colors.foreground);
  } else {
    Pictogram::paint(painter, m_pictogram, iconBox, m_colors.foreground);
  }
  painter.setFont(font);
  painter.setPen(m_colors.foreground);
  painter.drawText(QRectF(textX, 0, textWidth, box.height()), Qt::AlignCenter | Qt::TextSingleLine,
                   label);

  if (hasFocus()) {
    QPen ring(focusRingColor(), kRingWidth);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // The inset is 4 px because the 2 px pen is centred on its path, so the ring's outer edge lies
    // 3 px inside the button; the radius shrinks by the same amount.
    const qreal inset = kRingInset + kRingWidth / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kRadius - inset,
                            kRadius - inset);
  }
}

void ActionButton::keyPressEvent(QKeyEvent* event) {
  const bool activation = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                          event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
  // Activation keys are swallowed while busy so that no press starts.
  if (activation && m_busy) {
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    // Auto-repeat is ignored so that holding Enter clicks once; Enter with any modifier other than
    // the keypad one goes to the base class.
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void ActionButton::keyReleaseEvent(QKeyEvent* event) {
  // Without this, the base class could complete a click when Space is released.
  if (m_busy && event->key() == Qt::Key_Space) {
    event->accept();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

bool ActionButton::hitButton(const QPoint& pos) const {
  return !m_busy && QPushButton::hitButton(pos);
}

void ActionButton::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  updateSpinner();
}

void ActionButton::hideEvent(QHideEvent* event) {
  QPushButton::hideEvent(event);
  m_spinner.stop();
}

void ActionButton::updateSpinner() {
  if (m_busy && isVisible()) {
    if (!m_spinner.isActive()) m_spinner.start();
  } else {
    m_spinner.stop();
  }
}

}  // namespace orvel
