#pragma once

#include <QPointer>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QWidget>

#include "platform/system_brightness.h"
#include "shell/app_theme.h"

namespace orvel {

// The application shell shared by MyApp and StartupFailureApp: one page at
// a time, the light or dark theme following the system's setting, and a
// 200 ms animation between the two when the setting changes.
//
// Thread: UI thread. Ownership: owns its pages; borrows the brightness
// source, which must outlive it (or be its child).
class AppShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThemeAnimationMs = 200;

  AppShell(platform::SystemBrightness* brightness, bool withAppBarColours,
           QWidget* parent = nullptr);

  // Shows a page in place of the current one (which is deleted).
  void replacePage(QWidget* page);
  QWidget* currentPage() const;

  const AppTheme& theme() const { return m_theme; }
  bool isDark() const { return m_dark; }

 signals:
  // Emitted after each rebuild of the area below the shell: at construction
  // and whenever the brightness changes. The argument is the new setting.
  void rebuilt(bool dark);

 private:
  AppTheme targetTheme(bool dark) const;
  void applyTheme(const AppTheme& theme);
  void onBrightnessChanged(bool dark);

  QPointer<platform::SystemBrightness> m_brightness;
  bool m_withAppBarColours;
  bool m_dark = false;
  AppTheme m_theme;
  QStackedLayout* m_pages;
  QVariantAnimation m_animation;
  AppTheme m_animationFrom;
  AppTheme m_animationTo;
};

// The theme of the shell a widget is shown in; the light theme outside any
// shell. For widgets that paint themselves.
AppTheme themeOf(const QWidget* widget);

}  // namespace orvel
