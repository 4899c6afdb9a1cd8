#include "home/page_scripts.h"

namespace orvel {

QCoro::Task<> PageScripts::injectAll() {
  for (Injection* injection :
       {&injectDownloadManagerScript, &injectUserTagScript, &injectAppContextMenuScript}) {
    if (!m_context.isActive()) co_return;
    if (*injection) {
      auto run = *injection;  // the slot may be replaced while it runs
      co_await run();
    }
  }
}

}  // namespace orvel
