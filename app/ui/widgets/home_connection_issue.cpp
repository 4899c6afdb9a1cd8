/*
 * Shows a centred error message with a retry button, both driven by setState; a click calls the
 * retry callback given at construction.
 */
#include "home_connection_issue.h"

#include <QVBoxLayout>

namespace orvel {

HomeConnectionIssue::HomeConnectionIssue(std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_onRetry(std::move(onRetry)) {
  setObjectName(QStringLiteral("HomeConnectionIssue"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->addStretch();
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("errorMessage"));
  m_message->setAlignment(Qt::AlignCenter);
  m_message->setWordWrap(true);
  // Plain text keeps any markup in an error message from being rendered.
  m_message->setTextFormat(Qt::PlainText);
  column->addWidget(m_message);
  // "Retry"
  m_retry = new QPushButton(QString::fromUtf8("تلاش مجدد"), this);
  m_retry->setObjectName(QStringLiteral("retry"));
  connect(m_retry, &QPushButton::clicked, this, [this] {
    if (m_onRetry) m_onRetry();
  });
  column->addWidget(m_retry, 0, Qt::AlignHCenter);
  column->addStretch();
}

void HomeConnectionIssue::setState(const State& state) {
  m_message->setText(state.errorMessage);
  // The button stays disabled while a retry is in progress, so repeated clicks do not reach the
  // callback.
  m_retry->setEnabled(!state.retrying);
}

}  // namespace orvel
