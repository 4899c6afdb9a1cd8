/*
 * Colour arithmetic and the two themes: channel-wise mixing, relative luminance and contrast
 * ratio, compositing a translucent colour over an opaque one, and the palette a theme maps to. The
 * shell uses interpolate while animating, and buttons use compositeOver and focusRingOn to pick a
 * focus-ring colour for their fill.
 */
#include "shell/app_theme.h"

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
  // Each channel, alpha included, is mixed linearly and rounded to the nearest value; for example,
  // 0 to 255 at t = 0.4 gives 102.
  auto channel = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                channel(a.blue(), b.blue()), channel(a.alpha(), b.alpha()));
}

double relativeLuminance(const QColor& colour) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    // Standard sRGB linearisation of a 0–255 channel; alpha is ignored, so callers pass opaque
    // colours.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
         0.0722 * linear(colour.blue());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // The lighter luminance goes over the darker, each plus 0.05, so the ratio is at least 1; white
  // on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor compositeOver(const QColor& top, const QColor& bottom) {
  // Source-over on an opaque bottom uses top's alpha as the mix fraction, so an opaque top returns
  // itself and a fully transparent top returns bottom.
  QColor opaque = mix(bottom, top, top.alphaF());
  opaque.setAlpha(255);
  return opaque;
}

QColor focusRingOn(const QColor& background) {
  const QColor light(Qt::white);
  const QColor dark(0x1D, 0x1B, 0x20);
  // On a tie, white is chosen.
  return contrastRatio(light, background) >= contrastRatio(dark, background) ? light : dark;
}

AppTheme lightTheme() {
  AppTheme theme;
  theme.dark = false;
  theme.seed = QColor(0xFF, 0xFB, 0xFE);
  theme.primary = QColor(0xC7, 0x00, 0x38);
  theme.surface = Qt::white;
  theme.onSurface = QColor(0x1D, 0x1B, 0x20);
  theme.background = Qt::white;
  theme.progressIndicator = QColor(0xC7, 0x00, 0x38);
  theme.raisedButtonBackground = QColor(0xEC, 0xE6, 0xF0);
  theme.error = QColor(0xB3, 0x26, 0x1E);
  theme.appBarBackground = Qt::white;
  theme.appBarForeground = QColor(0, 0, 0, 222);  // black at 87 % opacity
  return theme;
}

AppTheme darkTheme() {
  AppTheme theme;
  theme.dark = true;
  theme.seed = QColor(0x43, 0x00, 0x13);
  theme.primary = QColor(0xC7, 0x00, 0x38);
  theme.surface = QColor(0x14, 0x12, 0x18);
  theme.onSurface = QColor(0xDE, 0xD8, 0xE1);
  theme.background = QColor(0x14, 0x12, 0x18);
  theme.progressIndicator = QColor(0xC7, 0x00, 0x38);
  theme.raisedButtonBackground = QColor(0xEC, 0xE6, 0xF0);
  theme.error = QColor(0xF2, 0xB8, 0xB5);
  theme.appBarBackground = QColor(0x14, 0x12, 0x18);
  theme.appBarForeground = Qt::white;
  return theme;
}

QPalette AppTheme::palette() const {
  QPalette p;
  // All three groups share one mapping so the look does not change when the window loses focus;
  // only disabled text is dimmed further afterwards.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, background);
    p.setColor(group, QPalette::Base, surface);
    p.setColor(group, QPalette::AlternateBase, surface);
    p.setColor(group, QPalette::WindowText, onSurface);
    p.setColor(group, QPalette::Text, onSurface);
    p.setColor(group, QPalette::ButtonText, primary);
    p.setColor(group, QPalette::Button, raisedButtonBackground);
    p.setColor(group, QPalette::Highlight, primary);
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Link, primary);
    p.setColor(group, QPalette::ToolTipBase, surface);
    p.setColor(group, QPalette::ToolTipText, onSurface);
    // Placeholder text sits 40 % of the way from the text colour toward the background; disabled
    // text below sits 62 % of the way.
    p.setColor(group, QPalette::PlaceholderText, mix(onSurface, background, 0.4));
  }
  p.setColor(QPalette::Disabled, QPalette::WindowText, mix(onSurface, background, 0.62));
  p.setColor(QPalette::Disabled, QPalette::Text, mix(onSurface, background, 0.62));
  return p;
}

AppTheme AppTheme::interpolate(const AppTheme& from, const AppTheme& to, double t) {
  if (t <= 0) return from;
  if (t >= 1) return to;
  // Fields that are not mixed (the dark flag and the button radius) come from the nearer end,
  // switching at t = 0.5.
  AppTheme theme = t < 0.5 ? from : to;
  theme.seed = mix(from.seed, to.seed, t);
  theme.primary = mix(from.primary, to.primary, t);
  theme.surface = mix(from.surface, to.surface, t);
  theme.onSurface = mix(from.onSurface, to.onSurface, t);
  theme.background = mix(from.background, to.background, t);
  theme.progressIndicator = mix(from.progressIndicator, to.progressIndicator, t);
  theme.raisedButtonBackground = mix(from.raisedButtonBackground, to.raisedButtonBackground, t);
  theme.error = mix(from.error, to.error, t);
  theme.appBarBackground = mix(from.appBarBackground, to.appBarBackground, t);
  theme.appBarForeground = mix(from.appBarForeground, to.appBarForeground, t);
  return theme;
}

}  // namespace orvel
