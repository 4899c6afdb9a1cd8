#pragma once

#include <qcoro/qcorotask.h>

#include "common/home_context.h"

namespace orvel {

// Suspends the browser while the main window is minimised: the suspended
// state follows the minimised state, one pause or resume at a time, in
// order; the last request wins.
class WebViewSuspension {
 public:
  explicit WebViewSuspension(HomeContext& context) : m_context(context) {}

  QCoro::Task<> setWindowsWebViewSuspended(bool minimized);
  QCoro::Task<> syncWindowsWebViewSuspension();
  // A new browser runs: nothing is suspended yet.
  void browserCreated() { m_suspended = false; }

  bool minimized() const { return m_minimized; }
  bool suspended() const { return m_suspended; }

 private:
  HomeContext& m_context;
  bool m_minimized = false;
  bool m_suspended = false;
  bool m_syncing = false;
};

}  // namespace orvel
