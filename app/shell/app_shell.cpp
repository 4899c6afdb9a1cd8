/*
 * Hosts one page at a time in a stacked layout and keeps a theme that follows an optional
 * brightness source. Each animation step interpolates a theme and applies it, which sets the
 * palette and repaints; widgets that paint themselves read the theme through themeOf. Every
 * brightness change restarts the animation from the theme now showing and emits rebuilt.
 */
#include "shell/app_shell.h"

#include <QEasingCurve>

namespace orvel {

AppShell::AppShell(platform::SystemBrightness* brightness, bool withAppBarColours, QWidget* parent)
    : QWidget(parent), m_brightness(brightness), m_withAppBarColours(withAppBarColours) {
  setObjectName(QStringLiteral("AppShell"));
  setAutoFillBackground(true);
  m_pages = new QStackedLayout(this);
  m_pages->setContentsMargins(0, 0, 0, 0);

  // Without a brightness source the shell stays light and never animates.
  m_dark = brightness && brightness->isDark();
  applyTheme(targetTheme(m_dark));

  m_animation.setDuration(kThemeAnimationMs);
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  m_animation.setEasingCurve(QEasingCurve::Linear);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    applyTheme(AppTheme::interpolate(m_animationFrom, m_animationTo, value.toDouble()));
  });
  if (brightness) {
    connect(brightness, &platform::SystemBrightness::changed, this, &AppShell::onBrightnessChanged);
  }
  // The first build's notification goes out once the owner had a chance to connect.
  QMetaObject::invokeMethod(this, [this] { emit rebuilt(m_dark); }, Qt::QueuedConnection);
}

void AppShell::replacePage(QWidget* page) {
  QWidget* previous = m_pages->currentWidget();
  // The new page is shown before the old one is removed, and the old one is deleted later, so a
  // replacement asked for from the old page's own handler does not delete that page under itself.
  m_pages->addWidget(page);
  m_pages->setCurrentWidget(page);
  if (previous) {
    m_pages->removeWidget(previous);
    previous->deleteLater();
  }
}

QWidget* AppShell::currentPage() const { return m_pages->currentWidget(); }

AppTheme AppShell::targetTheme(bool dark) const {
  AppTheme theme = dark ? darkTheme() : lightTheme();
  if (!m_withAppBarColours) theme.appBarBackground = theme.appBarForeground = QColor();
  return theme;
}

void AppShell::applyTheme(const AppTheme& theme) {
  m_theme = theme;
  setPalette(theme.palette());
  update();  // self-painting children read the theme when they paint
}

void AppShell::onBrightnessChanged(bool dark) {
  if (dark == m_dark) return;
  m_dark = dark;
  m_animation.stop();
  // Starting from the theme now shown lets a change that arrives mid-animation turn back without a
  // jump.
  m_animationFrom = m_theme;
  m_animationTo = targetTheme(dark);
  m_animation.start();
  emit rebuilt(dark);
}

AppTheme themeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* shell = qobject_cast<const AppShell*>(w)) return shell->theme();
  }
  return lightTheme();
}

}  // namespace orvel
