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

}  // namespace orvel
