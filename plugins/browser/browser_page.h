#pragma once

#include <QWebEnginePage>

#include <functional>
#include <optional>

#include "platform/in_app_browser.h"

namespace orvel::plugins {

// The page of the browser window: navigation decisions and console messages
// go to the browser's event table.
//
// Navigation: the core decides asynchronously; the engine wants an answer
// at once. A decision that is ready at once is applied directly; otherwise
// the navigation is cancelled and, when the answer is "allow", issued again
// (marked so that it is not asked about twice).
class BrowserPage : public QWebEnginePage {
  Q_OBJECT

 public:
  BrowserPage(QWebEngineProfile* profile, QObject* parent);

  std::function<QCoro::Task<platform::NavigationDecision>(platform::NavigationAction)> navigation;
  // Main-frame navigations this answers for proceed unasked: their request
  // is redirected by the page's MainFrameRewrite interceptor.
  std::function<std::optional<QUrl>(const QUrl&)> mainFrameRequestRewrite;
  std::function<void(platform::ConsoleMessage)> consoleMessage;
  // Console lines with this marker are the browser's own signals, not the page's.
  QString internalMarker;
  std::function<void(const QString&)> internalMessage;

  // The engine reports one start for a whole loading period, however many
  // main-frame navigations begin during it (the client's reload while the
  // page is still loading, a link followed before the load event). A
  // navigation to a new document that acceptNavigationRequest lets through
  // during one is reported here instead. (The engine does not ask about a
  // reload the page itself starts.)
  std::function<void(const QUrl&)> unreportedNavigationStart;

  // The last loading progress reported (0 to 100).
  int lastProgress = 0;

  // Lets the next main-frame navigation to this address through unasked.
  void allowOnce(const QUrl& url) { m_allowedOnce = url; }
  // The address of the last main-frame navigation that started, committed
  // or not (url() stays empty while a first navigation has not committed).
  QUrl navigatingTo() const { return m_navigatingTo; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceId) override;

 private:
  bool decide(const QUrl& url, NavigationType type, bool isMainFrame);
  QCoro::Task<> decideLater(QCoro::Task<platform::NavigationDecision> decision, QUrl url);
  QUrl m_allowedOnce;
  QUrl m_navigatingTo;
  // Between the engine's loading started and its end (loadingChanged).
  bool m_loadingPeriod = false;
};

}  // namespace orvel::plugins
