#pragma once

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "common/pending_web_view_request.h"
#include "common/promise.h"

namespace orvel {

// The browser's network events, to explain a start-up that hangs: until the
// first navigation completes, a table of requests sent and not finished and
// a log line for every error response; for the page's whole life a log line
// for every failed request. The start-up watchdog writes the table.
//
// The table sees a request only when the Network domain was enabled before
// it was sent, so the browser's first navigation and the start-up
// recovery's reload wait for networkEventsReady() (at most
// kNetworkEventsWaitLimit) before they are issued.
//
// Thread: UI thread. Borrows the context; the listeners it installs on the
// controller check that the page is still alive.
class NetworkDiagnostics {
 public:
  static constexpr int kMaxLoggedRequests = 12;
  static constexpr std::chrono::milliseconds kNetworkEventsWaitLimit{2000};

  NetworkDiagnostics(HomeContext& context, std::function<bool()> firstNavigationCompleted)
      : m_context(context), m_firstNavigationCompleted(std::move(firstNavigationCompleted)) {}

  // Installs the four listeners and enables the Network domain, once per
  // page; a failure is logged and never retried.
  QCoro::Task<> configureWindowsNetworkDiagnostics(platform::WebViewController& controller);

  // Configures the diagnostics for this controller unless that has begun,
  // and ends once the listeners are installed and the Network domain is
  // enabled, or their configuration failed, or kNetworkEventsWaitLimit has
  // passed (logged; the configuration goes on and its events count from
  // when it ends). Never throws. The controller is used only before the
  // first await.
  QCoro::Task<> networkEventsReady(platform::WebViewController& controller);

  void handleWindowsNetworkRequestStarted(const QJsonValue& parameters);
  void handleWindowsNetworkRequestFinished(const QJsonValue& parameters);
  void handleWindowsNetworkRequestFailed(const QJsonValue& parameters);
  void handleWindowsNetworkResponseReceived(const QJsonValue& parameters);

  void logPendingWindowsWebViewRequests() const;
  // Empties the table. Its requests are still named by their failure line
  // should they fail later (stopping a navigation ends it before its
  // request's failure arrives).
  void clearPendingRequests();
  size_t pendingCount() const { return m_pending.size(); }

  // Set by the page's disposal: listeners that fire later do nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  using Requests = std::vector<std::pair<QString, PendingWebViewRequest>>;
  Requests::iterator find(const QString& id);
  // Takes the request out of `requests`, if it is there.
  static std::optional<PendingWebViewRequest> take(Requests& requests, const QString& id);

  HomeContext& m_context;
  std::function<bool()> m_firstNavigationCompleted;
  bool m_configured = false;
  // The end of the configuration, however it ended, for those who wait for
  // it; shared so that a configuration that ends after the page's disposal
  // can still let them go.
  struct Configuration {
    bool ended = false;
    std::vector<Promise<void>> waiting;
    void end();
  };
  std::shared_ptr<Configuration> m_configuration = std::make_shared<Configuration>();
  // In insertion order, keyed by request id.
  Requests m_pending;
  // Requests emptied from the table before their end, kept until it comes
  // only to name them in their failure line. Only requests of the start-up
  // get here, so it stays small.
  Requests m_untracked;
};

}  // namespace orvel
