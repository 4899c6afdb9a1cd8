#pragma once

#include <QPushButton>
#include <QTimer>

#include "shell/pictogram.h"

namespace orvel {

// The filled action button of the failure and notice screens: a pictogram
// and its label, or, while busy, a spinner and the busy label. It draws
// itself (no child widgets), so assistive technology sees one push button
// named by the text a sighted user reads on it.
//
// Busy, it cannot be pressed but keeps the keyboard focus (a disabled
// widget would hand the focus on): presses are ignored and assistive
// technology sees it busy and unavailable. Enter and Return press it, as
// Space does. While it has the focus a ring is drawn inside its edge, in
// whichever of white and near black stands out more on its fill.
//
// Thread: UI thread.
class ActionButton : public QPushButton {
  Q_OBJECT
  Q_CLASSINFO("accessibleKind", "actionButton")
  Q_PROPERTY(bool busy READ isBusy)

 public:
  struct Colors {
    QColor fill;
    QColor busyFill;    // may be translucent: drawn over `surface`
    QColor foreground;  // pictogram, spinner and label
    QColor surface;     // what the button stands on
  };

  explicit ActionButton(Pictogram::Kind pictogram, QWidget* parent = nullptr);

  // The button's text is the label, or the busy label while busy.
  void setLabels(const QString& label, const QString& busyLabel);
  void setBusy(bool busy);
  bool isBusy() const { return m_busy; }
  void setColors(const Colors& colors);
  // The fill under the ring as it is drawn now (busy or not), opaque.
  QColor currentFill() const;
  QColor focusRingColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QFont labelFont() const;
  void updateSpinner();

  Pictogram::Kind m_pictogram;
  Colors m_colors;
  bool m_busy = false;
  QString m_label;
  QString m_busyLabel;
  QTimer m_spinner;
  int m_angle = 0;
};

}  // namespace orvel
