#include "app_link_service.h"

namespace orvel {

AppLinkService& AppLinkService::instance() {
  static AppLinkService service;
  return service;
}

void AppLinkService::initialize() {
  if (m_initialized) return;
  m_initialized = true;
}

}  // namespace orvel
