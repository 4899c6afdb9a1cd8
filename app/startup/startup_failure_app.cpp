#include "startup/startup_failure_app.h"

#include <QLocale>
#include <QVBoxLayout>

#include "shell/error_outline_icon.h"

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

  auto* page = new QWidget();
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

  m_logPath = new QLabel(logPath, page);
  m_logPath->setObjectName(QStringLiteral("logPath"));
  m_logPath->setAlignment(Qt::AlignCenter);
  m_logPath->setWordWrap(true);
  m_logPath->setTextFormat(Qt::PlainText);
  m_logPath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_logPath->setContextMenuPolicy(Qt::DefaultContextMenu);
  column->addWidget(m_logPath);

  column->addStretch();
  replacePage(page);
}

}  // namespace orvel
