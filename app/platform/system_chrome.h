#pragma once

#include <QColor>

#include <optional>

namespace orvel::platform {

// The style of the platform's system bars (status and navigation bars).
struct SystemUiOverlayStyle {
  QColor statusBarColor;
  QColor systemNavigationBarColor;
  std::optional<QColor> systemNavigationBarDividerColor;
  bool lightIcons = false;  // light icons on dark bars
  bool systemNavigationBarContrastEnforced = false;

  bool operator==(const SystemUiOverlayStyle&) const = default;
};

// Requests to the platform's system interface. Desktop platforms have no
// system bars and ignore them; they are sent all the same, and the last
// request is kept so that it can be inspected.
class SystemChrome {
 public:
  static void setEdgeToEdgeMode();
  static void setSystemUIOverlayStyle(const SystemUiOverlayStyle& style);

  static int edgeToEdgeRequests();
  static std::optional<SystemUiOverlayStyle> lastOverlayStyle();
};

}  // namespace orvel::platform
