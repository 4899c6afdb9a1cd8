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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer m_timer;
  int m_angle = 0;
};

}  // namespace orvel
