#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/in_app_browser.h"

namespace orvel::plugins::webview2 {

// The decisions of NavigationStarting (main frame), FrameNavigationStarting
// (sub-frames) and NewWindowRequested. WebView2 gives NavigationStarting no
// deferral: a decision the core has at once is applied at once; otherwise
// the navigation is cancelled and, when the core allows it, issued again
// (marked so that it is not asked about twice). Only a main-frame
// navigation can be issued again: a sub-frame's late "allow" is dropped.
//
// A main-frame navigation (not a redirect) that the rewrite answers for
// proceeds unasked: the document-context resource filter redirects its
// request to the answer with method, body and headers kept, and the
// navigation to the answer is asked about as usual.
//
// Thread: UI thread. Ownership: owned by the open browser.
class NavigationGate {
 public:
  using Ask = std::function<QCoro::Task<platform::NavigationDecision>(platform::NavigationAction)>;
  using Rewrite = std::function<std::optional<QUrl>(const QUrl&)>;
  // Issues an allowed main-frame navigation again.
  using Reissue = std::function<void(platform::UrlRequest)>;

  struct Navigation {
    platform::UrlRequest request;
    bool mainFrame = true;
    bool redirected = false;
  };

  NavigationGate(Ask ask, Rewrite rewrite, Reissue reissue);
  ~NavigationGate();

  // True: let the navigation proceed now. False: cancel it (a late "allow"
  // of a main-frame navigation issues it again).
  bool proceed(const Navigation& navigation);

  // The next main-frame navigation to this address proceeds unasked (the
  // core chose it itself).
  void allowOnce(const QUrl& url) { m_allowedOnce = url; }

  // Late decisions after this do nothing.
  void close();

 private:
  static QCoro::Task<> decideLater(QCoro::Task<platform::NavigationDecision> decision,
                                   std::shared_ptr<Reissue> reissue, platform::UrlRequest request);

  Ask m_ask;
  Rewrite m_rewrite;
  std::shared_ptr<Reissue> m_reissue;
  QUrl m_allowedOnce;
};

}  // namespace orvel::plugins::webview2
