#pragma once

#include <QString>

#include <chrono>

namespace orvel {

// One request of the start-up phase that was sent and has not finished.
struct PendingWebViewRequest {
  QString address;
  QString resourceType;  // the DevTools resource type, or "unknown"
  std::chrono::milliseconds startTime{0};  // on the home page's clock
};

}  // namespace orvel
