#pragma once

#include "common/product_settings.h"
#include "ui/pages/home_page_inputs.h"

namespace orvel {

// Builds the product's home page: the configured address, the product
// settings, the in-app browser the host registered and the host channel.
HomePageFactory makeHomePageFactory(ProductSettings settings);

}  // namespace orvel
