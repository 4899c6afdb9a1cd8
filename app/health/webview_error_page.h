#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "shell/pictogram.h"

class QLabel;
class QScrollArea;

namespace orvel {

class ActionButton;

// One failure or notice screen: pictogram in a circle, title, description,
// optional details box and optional action button (with a busy state), in a
// scrollable column at most 420 pixels wide, right to left, on the theme's
// surface colour. Slides in from below when shown.
//
// Assistive technology meets an alert named by the title and described by
// the description, its texts in Persian; the pictogram stays out of its
// tree. Shown, it takes the keyboard focus to its action (to itself when it
// has none), which is what announces it; the busy button keeps the focus.
//
// No state of its own: the owner builds a new one, or updates this one with
// new inputs. Thread: UI thread.
class WebViewErrorPage : public QWidget {
  Q_OBJECT
  Q_CLASSINFO("accessibleKind", "panel")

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
  // Where the focus goes when the screen appears: the action, or the
  // screen itself without one.
  QWidget* focusTarget() const;
  // Moves the focus there and tells assistive technology of the alert.
  void announce();
  ActionButton* actionButton() const { return m_button; }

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
  ActionButton* m_button;
  QVariantAnimation m_slide;
  double m_slideProgress = 1.0;
};

}  // namespace orvel
