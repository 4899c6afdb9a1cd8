#include "startup/startup_failure_app.h"

#include <QLocale>
#include <QVBoxLayout>

#include "shell/accessibility.h"
#include "shell/error_outline_icon.h"
#include "shell/panel.h"
#include "shell/selectable_text.h"

namespace orvel {

// "The program failed to start"; the join inside the third word is a
// zero-width non-joiner (U+200C) and must stay.
const QString StartupFailureApp::kTitle = QString::fromUtf8("برنامه نتوانست راه\u200Cاندازی شود");
// "To examine the problem, send the report file below:"
const QString StartupFailureApp::kInstruction =
    QString::fromUtf8("برای بررسی مشکل، فایل گزارش زیر را ارسال کنید:");

StartupFailureApp::StartupFailureApp(const QString& logPath, platform::SystemBrightness* brightness,
                                     QWidget* parent)
    : AppShell(brightness, /*withAppBarColours=*/false, parent) {
  setObjectName(QStringLiteral("StartupFailureApp"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  // The failure is announced: an alert named by the title, focus on the
  // log path (the one thing to act on).
  auto* page = new Panel();
  page->setObjectName(QStringLiteral("failure"));
  page->setLocale(accessibility::persian());
  accessibility::setRole(page, QAccessible::AlertMessage);
  page->setAccessibleName(kTitle);
  page->setAccessibleDescription(kInstruction);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch();

  auto* icon = new ErrorOutlineIcon(72, page);
  icon->setObjectName(QStringLiteral("errorIcon"));
  icon->setColor(theme().error);
  connect(this, &AppShell::rebuilt, icon, [this, icon] { icon->setColor(theme().error); });
  column->addWidget(icon, 0, Qt::AlignHCenter);

  auto* title = new QLabel(kTitle, page);
  title->setObjectName(QStringLiteral("title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  titleFont.setWeight(QFont::Medium);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  column->addWidget(title);

  auto* instruction = new QLabel(kInstruction, page);
  instruction->setObjectName(QStringLiteral("instruction"));
  instruction->setAlignment(Qt::AlignCenter);
  instruction->setWordWrap(true);
  column->addWidget(instruction);

  m_logPath = new SelectableText(logPath, page);
  m_logPath->setObjectName(QStringLiteral("logPath"));
  m_logPath->setLocale(QLocale::c());  // a path, not words of a language
  m_logPath->setAlignment(Qt::AlignCenter);
  m_logPath->setWordWrap(true);
  column->addWidget(m_logPath);

  column->addStretch();
  replacePage(page);
}

void StartupFailureApp::showEvent(QShowEvent* event) {
  AppShell::showEvent(event);
  if (m_announced) return;
  m_announced = true;
  accessibility::announce(m_logPath->parentWidget(), m_logPath);
}

}  // namespace orvel
