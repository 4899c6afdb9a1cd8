#pragma once

#include <QString>

#include <memory>

#include "common/home_context.h"
#include "health/failure_state.h"
#include "platform/in_app_browser.h"

namespace orvel {

// Turns the browser's failures into the page's failure state: main-frame
// network and HTTP errors, a browser that could not be opened, failed
// browser processes and an unsupported graphics context; logs the page's
// console errors and warnings.
//
// Thread: UI thread. Borrows the context and the failure state (both owned
// by the home page).
class WebViewFailureHandlers {
 public:
  WebViewFailureHandlers(HomeContext& context, FailureState& failure)
      : m_context(context), m_failure(failure) {}

  void handleWebViewReceivedError(const platform::UrlRequest& request, const platform::WebResourceError& error,
                                  bool isForMainFrame = true);
  void handleWebViewHttpError(const platform::UrlRequest& request, const platform::WebResourceResponse& response,
                              bool isForMainFrame = true);
  void handleWebViewConsoleMessage(const platform::ConsoleMessage& message);
  void handleWindowsWebViewProcessFailed(const platform::ProcessFailure& failure);
  void handleWindowsNativeWebViewOpenError(const QString& error, const QString& stackTrace);
  // The diagnostics log's graphics-failure flag changed: shows the
  // unsupported-device screen from the event loop, when the page is still
  // active then.
  void handleWindowsWebViewGraphicsFailure(bool failed);
  void showGraphicsFailure();

  // Cleared by the page's disposal: a queued graphics check then does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  HomeContext& m_context;
  FailureState& m_failure;
};

}  // namespace orvel
