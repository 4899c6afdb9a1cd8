#pragma once

#include "common/home_page_inputs.h"
#include "common/product_settings.h"

namespace orvel {

// Builds the product's home page: the configured address, the product
// settings, the in-app browser the host registered and the host channel.
HomePageFactory makeHomePageFactory(ProductSettings settings);

}  // namespace orvel
