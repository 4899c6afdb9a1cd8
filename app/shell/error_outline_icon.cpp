/*
 * Paints a ring with an exclamation mark, scaled from a 24-unit grid to its fixed square size.
 */
#include "shell/error_outline_icon.h"

#include <QPainter>

#include "shell/accessibility.h"

namespace orvel {

ErrorOutlineIcon::ErrorOutlineIcon(int size, QWidget* parent) : QWidget(parent), m_color(Qt::red) {
  setFixedSize(size, size);
  accessibility::setDecorative(this);
}

void ErrorOutlineIcon::setColor(const QColor& color) {
  m_color = color;
  update();
}

void ErrorOutlineIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = width();
  // The material outline glyph: a ring of 2/24 of the size inside a 2/24 margin.
  const qreal stroke = s * 2.0 / 24.0;
  painter.setPen(QPen(m_color, stroke));
  painter.setBrush(Qt::NoBrush);
  // At size 24 the stroke is 2 and the inset 3, so the ellipse spans 3 to 21 and the stroke's
  // outer edge keeps the 2-unit margin.
  const qreal inset = s * 2.0 / 24.0 + stroke / 2;
  painter.drawEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_color);
  // The bar covers units 7 to 13 and the dot units 15 to 17, both two units wide around the centre
  // line.
  painter.drawRect(QRectF(s * 11 / 24, s * 7 / 24, s * 2 / 24, s * 6 / 24));
  painter.drawRect(QRectF(s * 11 / 24, s * 15 / 24, s * 2 / 24, s * 2 / 24));
}

}  // namespace orvel
