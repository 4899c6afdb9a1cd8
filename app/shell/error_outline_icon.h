#pragma once

#include <QWidget>

namespace orvel {

// An error-outline pictogram (a ring with an exclamation mark) in the
// colour it is given. Decoration: assistive technology does not see it.
class ErrorOutlineIcon : public QWidget {
  Q_OBJECT

 public:
  ErrorOutlineIcon(int size, QWidget* parent = nullptr);
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_color;
};

}  // namespace orvel
