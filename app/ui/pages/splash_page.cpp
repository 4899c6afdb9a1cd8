/*
 * Builds the splash page: a progress indicator held in the centre by equal stretches above and
 * below.
 */
#include "splash_page.h"

#include <QVBoxLayout>

#include "ui/widgets/circular_progress_indicator.h"

namespace orvel {

SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SplashPage"));
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(new CircularProgressIndicator(this), 0, Qt::AlignCenter);
  layout->addStretch();
}

}  // namespace orvel
