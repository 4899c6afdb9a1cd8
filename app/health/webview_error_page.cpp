#include "health/webview_error_page.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "shell/accessibility.h"
#include "shell/action_button.h"
#include "shell/app_shell.h"
#include "shell/panel.h"

namespace orvel {
namespace {

const QColor kIconColor(0xC7, 0x00, 0x38);

QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

WebViewErrorPage::WebViewErrorPage(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs)) {
  accessibility::install();
  setObjectName(QStringLiteral("webview-error-page"));
  setLayoutDirection(Qt::RightToLeft);
  setAutoFillBackground(true);
  // Persian texts; an alert named by its title, telling its description.
  setLocale(accessibility::persian());
  accessibility::setRole(this, QAccessible::AlertMessage);

  m_sheet = new QWidget(this);
  m_sheet->setAutoFillBackground(true);
  auto* sheetLayout = new QVBoxLayout(m_sheet);
  sheetLayout->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(m_sheet);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  // The first focus goes to the action; the area follows the focus.
  m_scroll->setFocusPolicy(Qt::NoFocus);
  sheetLayout->addWidget(m_scroll);

  auto* content = new QWidget(m_scroll);
  auto* centring = new QHBoxLayout(content);
  centring->setContentsMargins(24, 24, 24, 24);
  auto* column = new Panel(content);
  column->setMaximumWidth(kMaxColumnWidth);
  centring->addWidget(column);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addStretch();

  m_circle = new QWidget(column);
  m_circle->setObjectName(QStringLiteral("pictogramCircle"));
  accessibility::setDecorative(m_circle);
  m_circle->setFixedSize(88, 88);
  auto* circleLayout = new QHBoxLayout(m_circle);
  circleLayout->setContentsMargins(22, 22, 22, 22);
  m_pictogram = new Pictogram(m_inputs.pictogram, 44, m_circle);
  m_pictogram->setColor(kIconColor);
  circleLayout->addWidget(m_pictogram);
  layout->addWidget(m_circle, 0, Qt::AlignHCenter);

  m_title = makeLabel(column, 24, true);
  m_title->setObjectName(QStringLiteral("title"));
  layout->addWidget(m_title);
  m_description = makeLabel(column, 16, false);
  m_description->setObjectName(QStringLiteral("description"));
  m_description->setTextFormat(Qt::RichText);
  layout->addWidget(m_description);

  m_details = makeLabel(column, 12, false);
  m_details->setObjectName(QStringLiteral("webview-error-message"));
  m_details->setTextFormat(Qt::PlainText);
  m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_details->setContentsMargins(16, 12, 16, 12);
  m_details->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(m_details);

  m_button = new ActionButton(Pictogram::Kind::Refresh, column);
  m_button->setObjectName(QStringLiteral("action"));
  connect(m_button, &QPushButton::clicked, this, [this] {
    if (!m_inputs.busy && m_inputs.buttonAction) m_inputs.buttonAction();
  });
  layout->addWidget(m_button);
  layout->addStretch();
  m_scroll->setWidget(content);

  m_slide.setDuration(kSlideMs);
  m_slide.setStartValue(0.0);
  m_slide.setEndValue(1.0);
  m_slide.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_slideProgress = value.toDouble();
    placeSheet();
  });

  applyTheme();
  applyInputs();
}

void WebViewErrorPage::setInputs(Inputs inputs) {
  m_inputs = std::move(inputs);
  applyInputs();
}

void WebViewErrorPage::applyInputs() {
  m_title->setText(m_inputs.title);
  m_description->setText(QStringLiteral("<div style=\"line-height:160%\">") + m_inputs.description.toHtmlEscaped() +
                         QStringLiteral("</div>"));
  m_details->setText(m_inputs.details);
  m_details->setVisible(m_inputs.showDetails);
  setAccessibleName(m_inputs.title);
  setAccessibleDescription(m_inputs.description);
  m_button->setVisible(m_inputs.showButton);
  // "Checking..."
  m_button->setLabels(m_inputs.buttonLabel, QString::fromUtf8("در حال بررسی..."));
  m_button->setBusy(m_inputs.busy);
  // Without an action the screen itself takes the focus, so that it is read.
  setFocusPolicy(m_inputs.showButton ? Qt::NoFocus : Qt::StrongFocus);
  if (m_pictogram->kind() != m_inputs.pictogram) {
    auto* replacement = new Pictogram(m_inputs.pictogram, 44, m_circle);
    replacement->setColor(kIconColor);
    m_circle->layout()->replaceWidget(m_pictogram, replacement);
    delete m_pictogram;
    m_pictogram = replacement;
  }
}

QWidget* WebViewErrorPage::focusTarget() const {
  if (m_inputs.showButton) return m_button;
  return const_cast<WebViewErrorPage*>(this);
}

void WebViewErrorPage::announce() {
  accessibility::announce(this, focusTarget());
}

void WebViewErrorPage::applyTheme() {
  const AppTheme theme = themeOf(this);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.surface);
  palette.setColor(QPalette::WindowText, theme.onSurface);
  palette.setColor(QPalette::Base, theme.surface);
  setPalette(palette);
  m_sheet->setPalette(palette);
  m_scroll->viewport()->setAutoFillBackground(false);
  if (m_scroll->widget()) m_scroll->widget()->setAutoFillBackground(false);
  QColor muted = theme.onSurface;
  muted.setAlphaF(0.7);
  QColor box = theme.onSurface;
  box.setAlphaF(theme.dark ? 0.10 : 0.05);
  const QColor tint(kIconColor.red(), kIconColor.green(), kIconColor.blue(), 28);
  m_circle->setStyleSheet(QStringLiteral("#pictogramCircle { background: %1; border-radius: 44px; }").arg(tint.name(QColor::HexArgb)));
  m_title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onSurface.name()));
  m_description->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onSurface.name()));
  m_details->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px;")
                               .arg(box.name(QColor::HexArgb), muted.name(QColor::HexArgb)));
  QColor busy = theme.primary;
  busy.setAlphaF(0.6);
  m_button->setColors({theme.primary, busy, Qt::white, theme.surface});
}

void WebViewErrorPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
    // Re-read the theme after the shell changed it; guard against our own change.
    static thread_local bool applying = false;
    if (!applying) {
      applying = true;
      applyTheme();
      applying = false;
    }
  }
  QWidget::changeEvent(event);
}

int WebViewErrorPage::slideOffset() const { return m_sheet->y(); }

void WebViewErrorPage::placeSheet() {
  const int offset = qRound((1.0 - m_slideProgress) * height());
  m_sheet->setGeometry(0, offset, width(), height());
}

void WebViewErrorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSheet();
}

void WebViewErrorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_slideProgress = 0.0;
  placeSheet();
  m_slide.stop();
  m_slide.start();
  // Announced as it appears (a window coming back from the taskbar shows
  // it again, without a new announcement).
  if (!event->spontaneous()) announce();
}

}  // namespace orvel
