#include "links/deep_links.h"

#include "links/app_link_service.h"
#include "links/app_link_target.h"

namespace orvel {
namespace {

// The receiver's handler: drops links once the page is gone.
QCoro::Task<> forward(DeepLinks* links, std::shared_ptr<bool> alive, QUrl uri) {
  if (!*alive) co_return;
  co_await links->handleDeepLinkUri(std::move(uri));
}

}  // namespace

void DeepLinks::attach(AppLinkService& service) {
  detach();
  m_service = &service;
  m_attachment = service.attach(
      [this, alive = m_alive](QUrl uri) { return forward(this, alive, std::move(uri)); });
}

void DeepLinks::detach() {
  *m_alive = false;
  m_alive = std::make_shared<bool>(true);
  if (m_service) m_service->detach(m_attachment);
  m_service = nullptr;
}

QCoro::Task<> DeepLinks::handleDeepLinkUri(QUrl uri) { co_await handleDeepLink(uri.toString()); }

QCoro::Task<> DeepLinks::handleDeepLink(QString link) {
  const auto target = extractDeepLinkTargetUrl(link);
  if (!target) co_return;  // the receipt was logged already
  co_await openAppUrlOnHomePage(QUrl(*target));
}

std::optional<QString> DeepLinks::extractDeepLinkTargetUrl(const QString& link) const {
  const QUrl parsed(link, QUrl::TolerantMode);
  if (!parsed.isValid()) return std::nullopt;
  const auto target = resolveAppLinkTarget(QUrl(m_context.appUrl), parsed);
  if (!target) return std::nullopt;
  return target->toString(QUrl::FullyEncoded);
}

QCoro::Task<> DeepLinks::openAppUrlOnHomePage(QUrl address) {
  const QUrl url = m_context.withQueryParameters(address);
  auto* controller = m_context.controller;
  if (controller == nullptr) {
    m_context.pendingStartAddress = url.toString(QUrl::FullyEncoded);
    co_return;
  }
  platform::UrlRequest request;
  request.url = url;
  co_await controller->loadUrl(std::move(request));
}

}  // namespace orvel
