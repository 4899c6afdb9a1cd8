#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace orvel {

// A small vector pictogram drawn in one colour. Decoration: assistive
// technology does not see it (the text beside it says what it shows).
class Pictogram : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { CloudOff, VpnKeyOff, DesktopAccessDisabled, Refresh };

  Pictogram(Kind kind, int size, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  Kind kind() const { return m_kind; }

  // Draws a pictogram of that kind into `box`.
  static void paint(QPainter& painter, Kind kind, const QRectF& box, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind m_kind;
  QColor m_color{Qt::black};
};

}  // namespace orvel
