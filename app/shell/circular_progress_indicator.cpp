#include "shell/circular_progress_indicator.h"

#include <QPainter>
#include <QPen>

#include "shell/app_shell.h"

namespace orvel {

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  m_timer.setInterval(16);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    m_angle = (m_angle + 6) % 360;
    update();
  });
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(m_color.isValid() ? m_color : themeOf(this).progressIndicator, width() < 30 ? 2.5 : 4, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void CircularProgressIndicator::showEvent(QShowEvent*) { m_timer.start(); }

void CircularProgressIndicator::hideEvent(QHideEvent*) { m_timer.stop(); }

}  // namespace orvel
