/*
 * Animates an open arc, turning it 6 degrees every 16 ms while the widget is shown; the action
 * button also uses paintArc for its spinner.
 */
#include "shell/circular_progress_indicator.h"

#include <QPainter>
#include <QPen>

#include "shell/accessibility.h"
#include "shell/app_shell.h"

namespace orvel {

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent) : QWidget(parent) {
  accessibility::install();
  setFixedSize(sizeHint());
  m_timer.setInterval(16);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    m_angle = (m_angle + 6) % 360;
    update();
  });
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An unset colour falls back to the progress colour of the enclosing shell.
  paintArc(painter, QRectF(rect()), m_angle,
           m_color.isValid() ? m_color : themeOf(this).progressIndicator);
}

void CircularProgressIndicator::paintArc(QPainter& painter, const QRectF& bounds, int angle,
                                         const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Bounds narrower than 30 px, such as a 20 px button icon, get a thinner 2.5 px pen.
  painter.setPen(QPen(color, bounds.width() < 30 ? 2.5 : 4, Qt::SolidLine, Qt::RoundCap));
  // Qt arc angles are in sixteenths of a degree; the negative start moves the arc clockwise as
  // angle grows, and a 270-degree span leaves a quarter gap.
  painter.drawArc(bounds.adjusted(4, 4, -4, -4), -angle * 16, 270 * 16);
  painter.restore();
}

void CircularProgressIndicator::showEvent(QShowEvent*) { m_timer.start(); }

void CircularProgressIndicator::hideEvent(QHideEvent*) { m_timer.stop(); }

}  // namespace orvel
