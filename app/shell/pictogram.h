#pragma once

#include <QColor>
#include <QWidget>

namespace orvel {

// A small vector pictogram drawn in one colour.
class Pictogram : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { CloudOff, VpnKeyOff, DesktopAccessDisabled, Refresh };

  Pictogram(Kind kind, int size, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  Kind kind() const { return m_kind; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind m_kind;
  QColor m_color{Qt::black};
};

}  // namespace orvel
