#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace orvel {

// An indeterminate circular progress indicator: a rotating arc in the
// theme's progress colour.
class CircularProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgressIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }
  // Draws in this colour instead of the theme's progress colour.
  void setColor(const QColor& color) {
    m_color = color;
    update();
  }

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
