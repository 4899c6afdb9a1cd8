#pragma once

#include <qcoro/qcorotask.h>

#include "home_context.h"

namespace orvel {

// The scripts injected after each completed load of the site, in order:
// the download manager API, the user tag API, the app context menu. Each
// waits for the previous one.
class PageScripts {
 public:
  explicit PageScripts(HomeContext& context) : m_context(context) {}
  virtual ~PageScripts() = default;

  QCoro::Task<> injectAll();

  virtual QCoro::Task<> injectDownloadManagerScript() { co_return; }
  virtual QCoro::Task<> injectUserTagScript() { co_return; }
  virtual QCoro::Task<> injectAppContextMenuScript() { co_return; }

 protected:
  HomeContext& m_context;
};

// The web build check: after a completed load, gives a newly published web
// build its chance to clear the caches and reload.
class WebBuildRefresh {
 public:
  virtual ~WebBuildRefresh() = default;
  virtual void checkWebVersionInBackground() {}
  // True when it started a reload (the reload brings its own load stop).
  virtual QCoro::Task<bool> reloadAfterWebBuildRefreshWhenReady() { co_return false; }
};

}  // namespace orvel
