#include "navigation_gate.h"

#include "common/async.h"

namespace orvel::plugins::webview2 {

NavigationGate::NavigationGate(Ask ask, Rewrite rewrite, Reissue reissue)
    : m_ask(std::move(ask)),
      m_rewrite(std::move(rewrite)),
      m_reissue(std::make_shared<Reissue>(std::move(reissue))) {}

NavigationGate::~NavigationGate() {
  close();
}

void NavigationGate::close() {
  if (m_reissue) *m_reissue = nullptr;
}

bool NavigationGate::proceed(const Navigation& navigation) {
  const QUrl& url = navigation.request.url;
  if (navigation.mainFrame && !m_allowedOnce.isEmpty() && url == m_allowedOnce) {
    m_allowedOnce.clear();
    return true;
  }
  if (navigation.mainFrame && !navigation.redirected && m_rewrite && m_rewrite(url)) return true;
  if (!m_ask) return true;

  platform::NavigationAction action;
  action.request = navigation.request;
  action.isForMainFrame = navigation.mainFrame;
  auto decision = m_ask(action);
  if (decision.isReady()) {
    auto result = platform::NavigationDecision::Cancel;
    // Completes at once: the decision is ready. A failed decision cancels.
    [&]() -> QCoro::Task<> {
      try {
        result = co_await std::move(decision);
      } catch (...) {
        result = platform::NavigationDecision::Cancel;
      }
    }();
    return result == platform::NavigationDecision::Allow;
  }
  if (navigation.mainFrame) {
    spawn(decideLater(std::move(decision), m_reissue, navigation.request));
  } else {
    // The frame cannot be sent there again; the decision still runs (it may
    // open the address elsewhere).
    spawn([](QCoro::Task<platform::NavigationDecision> d) -> QCoro::Task<> {
      co_await std::move(d);
    }(std::move(decision)));
  }
  return false;
}

QCoro::Task<> NavigationGate::decideLater(QCoro::Task<platform::NavigationDecision> decision,
                                          std::shared_ptr<Reissue> reissue,
                                          platform::UrlRequest request) {
  const auto result = co_await std::move(decision);
  if (result != platform::NavigationDecision::Allow || !*reissue) co_return;
  (*reissue)(std::move(request));
}

}  // namespace orvel::plugins::webview2
