/*
 * Links from the source go through onUri, which logs each one and then either spawns deliver with
 * the current handler or keeps the link as pending. attach delivers that pending link once.
 */
#include "links/app_link_service.h"

#include "common/async.h"
#include "common/startup_diagnostics.h"
#include "shell/engine_binding.h"

namespace orvel {

AppLinkService& AppLinkService::instance() {
  static AppLinkService service;
  return service;
}

void AppLinkService::initialize() {
  if (m_initialized) return;
  m_engineSource = platform::engineLinkSource(EngineBinding::engine());
  initialize(m_engineSource.get());
}

void AppLinkService::initialize(platform::AppLinkSource* source) {
  if (m_initialized) return;
  // Marked before the null check, so a null source also ends initialisation and later calls cannot
  // subscribe.
  m_initialized = true;
  m_source = source;
  if (m_source == nullptr) return;
  m_source->setListener([this](const QString& link) { onUri(QUrl(link)); });
}

int AppLinkService::attach(Handler handler) {
  m_handler = std::move(handler);
  ++m_attachment;
  // std::exchange clears the pending link before delivery, so it is delivered only once.
  if (auto pending = std::exchange(m_pendingLink, std::nullopt)) spawn(deliver(m_handler, *pending));
  return m_attachment;
}

void AppLinkService::detach(int attachment) {
  // A stale number is ignored, so an old page's detach cannot clear a newer handler.
  if (attachment != m_attachment) return;
  m_handler = nullptr;
}

void AppLinkService::onUri(const QUrl& uri) {
  StartupDiagnostics::log(QStringLiteral("Received app link ") + StartupDiagnostics::safeUrl(uri) +
                          QStringLiteral("."));
  if (!m_handler) {
    m_pendingLink = uri;
    return;
  }
  spawn(deliver(m_handler, uri));
}

QCoro::Task<> AppLinkService::deliver(Handler handler, QUrl uri) {
  try {
    co_await handler(std::move(uri));
  } catch (...) {
    StartupDiagnostics::log(QStringLiteral("Could not handle an app link."), std::current_exception());
  }
}

}  // namespace orvel
