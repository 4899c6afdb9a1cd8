#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "common/pending_web_view_request.h"

namespace orvel {

// The browser's network events, to explain a start-up that hangs: until the
// first navigation completes, a table of requests sent and not finished and
// a log line for every error response; for the page's whole life a log line
// for every failed request. The start-up watchdog writes the table.
//
// Thread: UI thread. Borrows the context; the listeners it installs on the
// controller check that the page is still alive.
class NetworkDiagnostics {
 public:
  static constexpr int kMaxLoggedRequests = 12;

  NetworkDiagnostics(HomeContext& context, std::function<bool()> firstNavigationCompleted)
      : m_context(context), m_firstNavigationCompleted(std::move(firstNavigationCompleted)) {}

  // Installs the four listeners and enables the Network domain, once per
  // page; a failure is logged and never retried.
  QCoro::Task<> configureWindowsNetworkDiagnostics(platform::WebViewController& controller);

  void handleWindowsNetworkRequestStarted(const QJsonValue& parameters);
  void handleWindowsNetworkRequestFinished(const QJsonValue& parameters);
  void handleWindowsNetworkRequestFailed(const QJsonValue& parameters);
  void handleWindowsNetworkResponseReceived(const QJsonValue& parameters);

  void logPendingWindowsWebViewRequests() const;
  void clearPendingRequests() { m_pending.clear(); }
  size_t pendingCount() const { return m_pending.size(); }

  // Set by the page's disposal: listeners that fire later do nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  std::vector<std::pair<QString, PendingWebViewRequest>>::iterator find(const QString& id);

  HomeContext& m_context;
  std::function<bool()> m_firstNavigationCompleted;
  bool m_configured = false;
  // In insertion order, keyed by request id.
  std::vector<std::pair<QString, PendingWebViewRequest>> m_pending;
};

}  // namespace orvel
