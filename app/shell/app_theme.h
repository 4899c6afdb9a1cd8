#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace orvel {

// The colours of one theme. Both themes share the accent; MyApp adds the
// app bar colours, StartupFailureApp leaves them at their defaults.
struct AppTheme {
  bool dark = false;
  QColor seed;
  QColor primary;
  QColor surface;
  QColor onSurface;
  QColor background;
  QColor progressIndicator;
  QColor raisedButtonBackground;
  int raisedButtonRadius = 50;
  QColor error;
  QColor appBarBackground;
  QColor appBarForeground;

  QPalette palette() const;

  // The theme a fraction t (0..1) of the way from `from` to `to`.
  static AppTheme interpolate(const AppTheme& from, const AppTheme& to, double t);
};

AppTheme lightTheme();
AppTheme darkTheme();

// The contrast ratio of two opaque colours (1 to 21), as accessibility
// guidelines define it from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);
// `top` (which may be translucent) painted over the opaque `bottom`.
QColor compositeOver(const QColor& top, const QColor& bottom);
// The colour of a focus ring drawn on `background`: white or near black,
// whichever stands out more.
QColor focusRingOn(const QColor& background);

}  // namespace orvel
