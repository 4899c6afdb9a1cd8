#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "shell/pictogram.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace orvel {

class CircularProgressIndicator;

// One failure or notice screen: pictogram in a circle, title, description,
// optional details box and optional action button (with a busy state), in a
// scrollable column at most 420 pixels wide, right to left, on the theme's
// surface colour. Slides in from below when shown.
//
// No state of its own: the owner builds a new one, or updates this one with
// new inputs. Thread: UI thread.
class WebViewErrorPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxColumnWidth = 420;
  static constexpr int kSlideMs = 300;

  struct Inputs {
    QString title;
    QString description;
    QString details;
    bool showDetails = false;
    bool showButton = false;
    QString buttonLabel;
    std::function<void()> buttonAction;
    bool busy = false;
    Pictogram::Kind pictogram = Pictogram::Kind::CloudOff;
  };

  explicit WebViewErrorPage(Inputs inputs, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return m_inputs; }
  // The sheet's current offset from its resting place (the slide-in).
  int slideOffset() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyInputs();
  void applyTheme();
  void placeSheet();

  Inputs m_inputs;
  QWidget* m_sheet;
  QScrollArea* m_scroll;
  QWidget* m_circle;
  Pictogram* m_pictogram;
  QLabel* m_title;
  QLabel* m_description;
  QLabel* m_details;
  QPushButton* m_button;
  Pictogram* m_buttonIcon;
  QLabel* m_buttonLabel;
  CircularProgressIndicator* m_spinner;
  QVariantAnimation m_slide;
  double m_slideProgress = 1.0;
};

}  // namespace orvel
