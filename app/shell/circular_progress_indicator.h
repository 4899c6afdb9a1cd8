#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace orvel {

// An indeterminate circular progress indicator: a rotating arc in the
// theme's progress colour. Assistive technology sees a busy progress bar
// named by the accessible name its owner gives it.
class CircularProgressIndicator : public QWidget {
  Q_OBJECT
  Q_CLASSINFO("accessibleKind", "busyIndicator")

 public:
  explicit CircularProgressIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }
  // Draws in this colour instead of the theme's progress colour.
  void setColor(const QColor& color) {
    m_color = color;
    update();
  }

  // Draws the arc, `angle` degrees round, inside `bounds`.
  static void paintArc(QPainter& painter, const QRectF& bounds, int angle, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer m_timer;
  int m_angle = 0;
  QColor m_color;  // invalid: the theme's progress colour
};

}  // namespace orvel
