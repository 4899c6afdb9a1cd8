/*
 * Draws one of four stroked pictograms into any box, either as a widget or through the static
 * paint that other widgets call; the widget is decorative for assistive technology.
 */
#include "shell/pictogram.h"

#include <QPainter>
#include <QPainterPath>

#include "shell/accessibility.h"

namespace orvel {

Pictogram::Pictogram(Kind kind, int size, QWidget* parent) : QWidget(parent), m_kind(kind) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  accessibility::setDecorative(this);
}

void Pictogram::setColor(const QColor& color) {
  m_color = color;
  update();
}

void Pictogram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, m_kind, QRectF(rect()), m_color);
}

void Pictogram::paint(QPainter& p, Kind kind, const QRectF& box, const QColor& color) {
  // Painter state is saved and restored so that the caller's pen, brush and transform survive the
  // call.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 24-unit grid, scaled to the box.
  p.translate(box.topLeft());
  // The grid scales with the box, pen included: 2 units in a 20 px box come to about 1.7 px.
  p.scale(box.width() / 24.0, box.height() / 24.0);
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The diagonal slash shared by the three "off" pictograms runs corner to corner within the
  // 3-unit margin.
  const auto strikeThrough = [&p] { p.drawLine(QPointF(3, 3), QPointF(21, 21)); };
  switch (kind) {
    case Kind::CloudOff: {
      QPainterPath cloud;
      cloud.moveTo(6.5, 18);
      cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
      cloud.arcTo(QRectF(6, 5, 11, 11), 160, -150);
      cloud.arcTo(QRectF(14, 10, 8, 8), 90, -180);
      cloud.closeSubpath();
      p.drawPath(cloud);
      strikeThrough();
      break;
    }
    case Kind::VpnKeyOff: {
      p.drawEllipse(QPointF(7, 12), 3.5, 3.5);
      p.drawLine(QPointF(10.5, 12), QPointF(21, 12));
      p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
      p.drawLine(QPointF(15, 12), QPointF(15, 14.5));
      strikeThrough();
      break;
    }
    case Kind::DesktopAccessDisabled: {
      p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
      p.drawLine(QPointF(12, 16), QPointF(12, 20));
      p.drawLine(QPointF(8, 20), QPointF(16, 20));
      strikeThrough();
      break;
    }
    case Kind::Refresh: {
      // A 300-degree arc starting at 60 degrees leaves a gap at the upper right, where the
      // arrowhead's corner sits.
      p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
      QPainterPath head;
      head.moveTo(19.5, 3.5);
      head.lineTo(19.5, 8.5);
      head.lineTo(14.5, 8.5);
      p.drawPath(head);
      break;
    }
  }
  p.restore();
}

}  // namespace orvel
