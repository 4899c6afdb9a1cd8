// The web page's accessibility switch: set for the toolkit unless the user
// set it (to anything, empty included).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "web_accessibility.h"

namespace orvel::host {
namespace {

TEST(WebAccessibility, SetUnlessTheUserSetIt) {
  struct Case {
    std::optional<std::string> user;
    std::string after;
  } cases[] = {
      {std::nullopt, "1"}, {std::string("0"), "0"}, {std::string(""), ""}, {std::string("1"), "1"}};
  const char* saved = getenv(kWebAccessibilityVariable);
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& c : cases) {
    if (c.user) {
      setenv(kWebAccessibilityVariable, c.user->c_str(), 1);
    } else {
      unsetenv(kWebAccessibilityVariable);
    }
    EnableWebAccessibility();
    const char* value = getenv(kWebAccessibilityVariable);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), c.after) << (c.user ? *c.user : "<unset>");
  }
  if (restore) {
    setenv(kWebAccessibilityVariable, restore->c_str(), 1);
  } else {
    unsetenv(kWebAccessibilityVariable);
  }
}

}  // namespace
}  // namespace orvel::host
