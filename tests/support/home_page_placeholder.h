#pragma once

#include <QWidget>

#include "common/home_page_inputs.h"

namespace orvel {

// A neutral empty page standing where the home page goes in tests of the
// splash page. Keeps the inputs it was given.
class HomePagePlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit HomePagePlaceholder(HomePageInputs inputs, QWidget* parent = nullptr);

  const HomePageInputs& inputs() const { return m_inputs; }

 private:
  HomePageInputs m_inputs;
};

}  // namespace orvel
