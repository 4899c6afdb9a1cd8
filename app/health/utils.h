#pragma once

#include <qcoro/qcorotask.h>

#include "platform/in_app_browser.h"

namespace orvel {

// Small start-up utilities. Static members only; UI thread.
class Utils {
 public:
  Utils() = delete;

  // Logs which browser engine is installed; never throws (its own failure
  // is logged). `factory` may be absent (no browser plug-in).
  static QCoro::Task<> checkWebViewVersion(platform::InAppBrowserFactory* factory);
};

}  // namespace orvel
