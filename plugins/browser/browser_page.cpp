#include "browser_page.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>

#include "detached.h"

namespace orvel::plugins {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    m_loadingPeriod = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (m_loadingPeriod) m_navigatingTo = info.url();
  });
}

// The engine asks this before it starts the navigation (and so before it
// would report a new loading period).
bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const bool accepted = decide(url, type, isMainFrame);
  if (accepted && isMainFrame) m_navigatingTo = url;
  if (accepted && isMainFrame && type != NavigationTypeRedirect && m_loadingPeriod && unreportedNavigationStart) {
    unreportedNavigationStart(url);
  }
  return accepted;
}

bool BrowserPage::decide(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && !m_allowedOnce.isEmpty() && url == m_allowedOnce) {
    m_allowedOnce.clear();
    return true;
  }
  // Re-issued inside the browser with its method, body and headers; a
  // server's redirect is asked about as before.
  if (isMainFrame && type != NavigationTypeRedirect && mainFrameRequestRewrite &&
      mainFrameRequestRewrite(url)) {
    return true;
  }
  if (!navigation) return true;
  platform::NavigationAction action;
  action.request.url = url;
  action.request.method = type == NavigationTypeFormSubmitted ? "POST" : "GET";
  action.isForMainFrame = isMainFrame;
  auto decision = navigation(action);
  if (decision.isReady()) {
    auto result = platform::NavigationDecision::Allow;
    bool failed = false;
    auto take = [&]() -> QCoro::Task<> {
      try {
        result = co_await std::move(decision);
      } catch (...) {
        failed = true;
      }
    };
    take();  // completes at once: the decision is ready
    return !failed && result == platform::NavigationDecision::Allow;
  }
  runDetached(decideLater(std::move(decision), url));
  return false;
}

QCoro::Task<> BrowserPage::decideLater(QCoro::Task<platform::NavigationDecision> decision, QUrl url) {
  QPointer<BrowserPage> self = this;
  const auto result = co_await std::move(decision);
  if (!self || result != platform::NavigationDecision::Allow) co_return;
  self->allowOnce(url);
  self->load(url);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int lineNumber,
                                           const QString& sourceId) {
  if (!internalMarker.isEmpty() && message.startsWith(internalMarker)) {
    if (internalMessage) internalMessage(message.mid(internalMarker.size()));
    return;
  }
  if (!consoleMessage) return;
  platform::ConsoleMessage m;
  switch (level) {
    case InfoMessageLevel: m.level = platform::ConsoleMessage::Level::Log; break;
    case WarningMessageLevel: m.level = platform::ConsoleMessage::Level::Warning; break;
    case ErrorMessageLevel: m.level = platform::ConsoleMessage::Level::Error; break;
  }
  m.message = message;
  m.line = lineNumber;
  m.source = sourceId;
  consoleMessage(m);
}

}  // namespace orvel::plugins
