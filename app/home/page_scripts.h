#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"

namespace orvel {

// The scripts injected after each completed load of the site, in order:
// the download manager API, the user tag API, the app context menu. Each
// waits for the previous one; an unset injection is skipped. The
// collaborators that own the scripts fill the slots.
class PageScripts {
 public:
  using Injection = std::function<QCoro::Task<>()>;

  explicit PageScripts(HomeContext& context) : m_context(context) {}

  Injection injectDownloadManagerScript;
  Injection injectUserTagScript;
  Injection injectAppContextMenuScript;

  QCoro::Task<> injectAll();

 private:
  HomeContext& m_context;
};

}  // namespace orvel
