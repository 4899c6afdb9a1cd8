/*
 * Injects the three page scripts in turn and stops early once the home context is no longer
 * active.
 */
#include "page_scripts.h"

namespace orvel {

QCoro::Task<> PageScripts::injectAll() {
  co_await injectDownloadManagerScript();
  if (!m_context.isActive()) co_return;
  co_await injectUserTagScript();
  if (!m_context.isActive()) co_return;
  co_await injectAppContextMenuScript();
}

}  // namespace orvel
