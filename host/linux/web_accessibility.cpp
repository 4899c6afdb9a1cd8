#include "web_accessibility.h"

#include <cstdlib>

namespace orvel::host {

void EnableWebAccessibility() {
  // overwrite = 0: a value the user gave, empty or not, stays.
  setenv(kWebAccessibilityVariable, "1", 0);
}

}  // namespace orvel::host
