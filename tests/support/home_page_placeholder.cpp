#include "home_page_placeholder.h"

namespace orvel {

HomePagePlaceholder::HomePagePlaceholder(HomePageInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("HomePage"));
}

}  // namespace orvel
