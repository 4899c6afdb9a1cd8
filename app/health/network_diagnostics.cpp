#include "health/network_diagnostics.h"

#include <QJsonObject>
#include <QStringList>

#include <algorithm>

#include "common/async.h"
#include "common/startup_diagnostics.h"

namespace orvel {
namespace {

std::optional<QString> textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
  return std::nullopt;
}

}  // namespace

QCoro::Task<> NetworkDiagnostics::configureWindowsNetworkDiagnostics(platform::WebViewController& controller) {
  if (m_configured || m_context.disposed) co_return;
  m_configured = true;
  auto guard = alive;
  auto configuration = m_configuration;
  auto forward = [this, guard](void (NetworkDiagnostics::*handler)(const QJsonValue&)) {
    return [this, guard, handler](QJsonValue parameters) {
      if (*guard) (this->*handler)(parameters);
    };
  };
  // Named first: GCC 12 cannot lower string literals inside a co_await.
  using Handler = void (NetworkDiagnostics::*)(const QJsonValue&);
  const std::vector<std::pair<QString, Handler>> listeners{
      {QStringLiteral("Network.requestWillBeSent"), &NetworkDiagnostics::handleWindowsNetworkRequestStarted},
      {QStringLiteral("Network.loadingFinished"), &NetworkDiagnostics::handleWindowsNetworkRequestFinished},
      {QStringLiteral("Network.loadingFailed"), &NetworkDiagnostics::handleWindowsNetworkRequestFailed},
      {QStringLiteral("Network.responseReceived"), &NetworkDiagnostics::handleWindowsNetworkResponseReceived},
  };
  const QString enable = QStringLiteral("Network.enable");
  try {
    for (const auto& [event, handler] : listeners) {
      co_await controller.addDevToolsProtocolEventListener(event, forward(handler));
    }
    co_await controller.callDevToolsProtocolMethod(enable, {});
    if (*guard)
      StartupDiagnostics::log(QStringLiteral("WebView2 startup network diagnostics enabled."));
  } catch (...) {
    if (*guard) {
      StartupDiagnostics::log(QStringLiteral("Could not enable WebView2 startup network diagnostics."),
                              std::current_exception());
    }
  }
  // Lets the waiting navigation go, after the line that says why.
  configuration->end();
}

void NetworkDiagnostics::Configuration::end() {
  ended = true;
  auto released = std::move(waiting);
  waiting.clear();
  for (auto& waiter : released) waiter.resolve();
}

QCoro::Task<> NetworkDiagnostics::networkEventsReady(platform::WebViewController& controller) {
  if (!m_configured) spawn(configureWindowsNetworkDiagnostics(controller));
  if (m_configuration->ended || !m_configured) co_return;  // ended, or the page is disposed
  auto guard = alive;
  Promise<void> ended;
  m_configuration->waiting.push_back(ended);
  try {
    co_await withTimeout(ended.future(), kNetworkEventsWaitLimit, *m_context.clock);
  } catch (...) {
    if (*guard) {
      StartupDiagnostics::log(
          QStringLiteral(
              "WebView2 startup network diagnostics were not ready within %1 seconds; navigating "
              "without waiting for them.")
              .arg(std::chrono::duration_cast<std::chrono::seconds>(kNetworkEventsWaitLimit)
                       .count()));
    }
  }
}

NetworkDiagnostics::Requests::iterator NetworkDiagnostics::find(const QString& id) {
  return std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& entry) { return entry.first == id; });
}

std::optional<PendingWebViewRequest> NetworkDiagnostics::take(Requests& requests,
                                                              const QString& id) {
  auto it = std::find_if(requests.begin(), requests.end(),
                         [&](const auto& entry) { return entry.first == id; });
  if (it == requests.end()) return std::nullopt;
  PendingWebViewRequest record = it->second;
  requests.erase(it);
  return record;
}

void NetworkDiagnostics::clearPendingRequests() {
  for (auto& entry : m_pending) {
    take(m_untracked, entry.first);
    m_untracked.push_back(std::move(entry));
  }
  m_pending.clear();
}

void NetworkDiagnostics::handleWindowsNetworkRequestStarted(const QJsonValue& parameters) {
  if (!parameters.isObject() || m_firstNavigationCompleted()) return;
  const QJsonObject event = parameters.toObject();
  const auto id = textOf(event.value(QLatin1String("requestId")));
  const auto address = textOf(event.value(QLatin1String("request")).toObject().value(QLatin1String("url")));
  if (!id || !address || address->isEmpty()) return;
  PendingWebViewRequest record{*address, textOf(event.value(QLatin1String("type"))).value_or(QStringLiteral("unknown")),
                               m_context.clock->now()};
  auto it = find(*id);
  if (it != m_pending.end()) {
    it->second = record;  // a redirect: the same request, a new address
  } else {
    m_pending.emplace_back(*id, record);
  }
}

void NetworkDiagnostics::handleWindowsNetworkRequestFinished(const QJsonValue& parameters) {
  if (!parameters.isObject()) return;
  const auto id = textOf(parameters.toObject().value(QLatin1String("requestId")));
  if (!id) return;
  take(m_pending, *id);
  take(m_untracked, *id);
}

void NetworkDiagnostics::handleWindowsNetworkRequestFailed(const QJsonValue& parameters) {
  if (!parameters.isObject()) return;
  const QJsonObject event = parameters.toObject();
  std::optional<PendingWebViewRequest> record;
  if (const auto id = textOf(event.value(QLatin1String("requestId")))) {
    record = take(m_pending, *id);
    if (const auto untracked = take(m_untracked, *id); !record) record = untracked;
  }
  const QString type = textOf(event.value(QLatin1String("type")))
                           .value_or(record ? record->resourceType : QStringLiteral("unknown"));
  const QJsonValue canceled = event.value(QLatin1String("canceled"));
  StartupDiagnostics::log(
      QStringLiteral("WebView2 network request failed: type=") + type + QStringLiteral(", url=") +
      StartupDiagnostics::safeUrl(record ? std::optional<QString>(record->address) : std::nullopt) +
      QStringLiteral(", error=") + textOf(event.value(QLatin1String("errorText"))).value_or(QStringLiteral("unknown")) +
      QStringLiteral(", blocked=") + textOf(event.value(QLatin1String("blockedReason"))).value_or(QStringLiteral("none")) +
      QStringLiteral(", canceled=") +
      (canceled.isBool() ? (canceled.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                         : QStringLiteral("false")) +
      QStringLiteral("."));
}

void NetworkDiagnostics::handleWindowsNetworkResponseReceived(const QJsonValue& parameters) {
  if (!parameters.isObject() || m_firstNavigationCompleted()) return;
  const QJsonObject event = parameters.toObject();
  const QJsonObject response = event.value(QLatin1String("response")).toObject();
  const QJsonValue status = response.value(QLatin1String("status"));
  if (!status.isDouble() || status.toDouble() < 400) return;
  const QJsonValue url = response.value(QLatin1String("url"));
  StartupDiagnostics::log(
      QStringLiteral("WebView2 network response failed: status=") + QString::number(status.toDouble(), 'g', 17) +
      QStringLiteral(", type=") + textOf(event.value(QLatin1String("type"))).value_or(QStringLiteral("unknown")) +
      QStringLiteral(", url=") +
      StartupDiagnostics::safeUrl(url.isString() ? std::optional<QString>(url.toString()) : std::nullopt) +
      QStringLiteral("."));
}

void NetworkDiagnostics::logPendingWindowsWebViewRequests() const {
  if (m_pending.empty()) {
    StartupDiagnostics::log(QStringLiteral("WebView2 startup network probe found no pending tracked requests."));
    return;
  }
  std::vector<PendingWebViewRequest> records;
  for (const auto& entry : m_pending) records.push_back(entry.second);
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
  const auto now = m_context.clock->now();
  QStringList rendered;
  for (size_t i = 0; i < records.size() && i < static_cast<size_t>(kMaxLoggedRequests); ++i) {
    const auto& r = records[i];
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(now - r.startTime).count();
    rendered << r.resourceType + QStringLiteral(":") + StartupDiagnostics::safeUrl(r.address) +
                    QStringLiteral(":") + QString::number(seconds) + QStringLiteral("s");
  }
  StartupDiagnostics::log(QStringLiteral("WebView2 pending startup requests (") + QString::number(m_pending.size()) +
                          QStringLiteral("): ") + rendered.join(QStringLiteral(", ")) + QStringLiteral("."));
}

}  // namespace orvel
