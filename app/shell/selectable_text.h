#pragma once

#include <QLabel>

namespace orvel {

// Text the user may copy, with the mouse or the keyboard: Tab reaches it,
// the focus arriving from the keyboard (or given by the program) selects all
// of it so that Ctrl+C copies it at once, the arrows with Shift select part
// of it, and the toolkit's context menu (Menu key or Shift+F10 too) offers
// Copy and Select All. While it has the focus a ring in the text's colour
// is drawn round it, in a margin kept for it.
//
// Thread: UI thread.
class SelectableText : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kRingMargin = 4;

  explicit SelectableText(const QString& text, QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orvel
