#pragma once

namespace orvel::host {

// Qt WebEngine on Linux keeps the web page out of the accessibility tree
// unless QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set. Sets it, before the
// toolkit starts, unless the user set it (to any value, empty included).
// The page's tree is still built only while an assistive technology
// listens on the accessibility bus.
//
// Thread: the entry, before any other thread exists.
void EnableWebAccessibility();

inline constexpr const char* kWebAccessibilityVariable = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

}  // namespace orvel::host
