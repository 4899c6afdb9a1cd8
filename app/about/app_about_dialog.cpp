#include "about/app_about_dialog.h"

#include <memory>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/promise.h"
#include "shell/accessibility.h"
#include "shell/app_shell.h"

namespace orvel {
namespace {

const QColor kAccent(0xC7, 0x00, 0x38);

// The "open in a new window" pictogram: a box with an arrow leaving its
// upper corner, in the button's colour.
QIcon openInNewIcon(int size, const QColor& colour) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  const qreal s = size;
  QPainterPath box;
  box.moveTo(s * 0.45, s * 0.18);
  box.lineTo(s * 0.18, s * 0.18);
  box.lineTo(s * 0.18, s * 0.82);
  box.lineTo(s * 0.82, s * 0.82);
  box.lineTo(s * 0.82, s * 0.55);
  painter.drawPath(box);
  painter.drawLine(QPointF(s * 0.48, s * 0.52), QPointF(s * 0.84, s * 0.16));
  painter.drawLine(QPointF(s * 0.6, s * 0.16), QPointF(s * 0.84, s * 0.16));
  painter.drawLine(QPointF(s * 0.84, s * 0.16), QPointF(s * 0.84, s * 0.4));
  return QIcon(pixmap);
}

// A text button; with the keyboard focus a ring in `ring` (the border
// takes the place of 2 pixels of padding, so the size stays).
QPushButton* textButton(const QString& text, const QColor& ring, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setLocale(accessibility::english());
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton { color: #C70038; border: 2px solid transparent; padding: 6px 10px;"
          " font-size: 14px; font-weight: 600; border-radius: 18px; }"
          "QPushButton:hover { background: rgba(199, 0, 56, 0.08); }"
          "QPushButton:focus { background: rgba(199, 0, 56, 0.12); border-color: %1; }")
          .arg(ring.name()));
  return button;
}

// A colour as a style sheet writes it.
QString cssColour(const QColor& colour) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alphaF());
}

}  // namespace

QPixmap AppAboutDialog::roundedLauncherImage(int size, qreal radius, qreal devicePixelRatio) {
  const QPixmap source(QStringLiteral(":/orvel/assets/launcher/launcher.png"));
  const int physical = qRound(size * devicePixelRatio);
  QPixmap image(physical, physical);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
  painter.setClipPath(clip);
  if (source.isNull()) {
    painter.fillPath(clip, kAccent);  // the packaged image is missing
  } else {
    painter.drawPixmap(QRectF(0, 0, size, size), source, QRectF(source.rect()));
  }
  return image;
}

AppAboutDialog::AppAboutDialog(QString versionText, QString websiteLabel, std::function<void()> openWebsite,
                               QWidget* parent)
    : QDialog(parent) {
  accessibility::install();
  setObjectName(QStringLiteral("AppAboutDialog"));
  // "About Orvel": the dialog's title (its accessible name) is Persian, the
  // texts inside are English.
  setWindowTitle(QString::fromUtf8("درباره اورل"));
  setLocale(accessibility::persian());
  setLayoutDirection(Qt::RightToLeft);
  setModal(true);
  // The theme of the screen the dialog opens over (light outside one).
  const AppTheme theme = themeOf(parent);
  const QColor background = theme.dark ? theme.surface : QColor(0xFF, 0xFB, 0xFE);
  QColor muted = theme.onSurface;
  muted.setAlphaF(theme.dark ? 0.75 : 1.0);
  if (!theme.dark) muted = QColor(0x49, 0x45, 0x4F);
  setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(cssColour(background)));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 12);
  column->setSpacing(0);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("launcherImage"));
  image->setFixedSize(88, 88);
  image->setPixmap(roundedLauncherImage(88, 20, devicePixelRatioF()));
  accessibility::setDecorative(image);  // the name below says what it shows
  column->addWidget(image, 0, Qt::AlignHCenter);
  column->addSpacing(16);

  auto* name = new QLabel(QStringLiteral("Orvel"), this);
  name->setObjectName(QStringLiteral("appName"));
  name->setAlignment(Qt::AlignCenter);
  name->setLocale(accessibility::english());
  name->setStyleSheet(QStringLiteral("font-size: 24px; color: %1;").arg(cssColour(theme.onSurface)));
  column->addWidget(name);
  column->addSpacing(8);

  auto* version = new QLabel(QStringLiteral("Version ") + versionText, this);
  version->setObjectName(QStringLiteral("version"));
  version->setAlignment(Qt::AlignCenter);
  version->setTextFormat(Qt::PlainText);
  version->setLocale(accessibility::english());
  version->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(cssColour(muted)));
  column->addWidget(version);
  column->addSpacing(12);

  // At least 3:1 against the dialog's background in both themes.
  const QColor ring = theme.onSurface;
  m_website = textButton(websiteLabel, ring, this);
  m_website->setObjectName(QStringLiteral("website"));
  m_website->setIcon(openInNewIcon(18, kAccent));
  m_website->setIconSize(QSize(18, 18));
  // Focused, Enter presses it (as it does "Close", the default otherwise).
  m_website->setAutoDefault(true);
  connect(m_website, &QPushButton::clicked, this, [openWebsite = std::move(openWebsite)] {
    if (openWebsite) openWebsite();
  });
  column->addWidget(m_website, 0, Qt::AlignHCenter);
  column->addSpacing(20);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  m_close = textButton(QStringLiteral("Close"), ring, this);
  m_close->setObjectName(QStringLiteral("close"));
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  actions->addWidget(m_close);
  column->addLayout(actions);

  setFixedWidth(320);
  m_close->setFocus();
}

QCoro::Task<> AppAboutDialog::showModal(QWidget* parent, QString versionText, QUrl publicWebsite) {
  QPointer<AppAboutDialog> dialog = new AppAboutDialog(
      versionText, publicWebsite.host(), [publicWebsite] { QDesktopServices::openUrl(publicWebsite); }, parent);
  dialog->setWindowModality(Qt::WindowModal);
  Promise<void> closed;
  // Closing hides the dialog; it goes once the wait is over. A dialog
  // destroyed with its parent ends the wait as well.
  connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.resolve(); });
  // That wait ends inside the dialog's destructor, where it is no longer an
  // AppAboutDialog: it must not be looked at again.
  auto destroyed = std::make_shared<bool>(false);
  connect(dialog, &QObject::destroyed, [closed, destroyed]() mutable {
    *destroyed = true;
    closed.resolve();
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  co_await closed.future();
  if (!*destroyed && dialog) dialog->deleteLater();
}

}  // namespace orvel
