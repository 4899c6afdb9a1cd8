#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "common/home_context.h"
#include "platform/in_app_browser.h"

namespace orvel {

// The page-side pieces of the bridge that this core writes into the page:
// the offline media bridge (at document start), the download manager API
// with the offline media server's configuration, and the app context menu
// (after each completed load of the site).
//
// Thread: UI thread. Owned by the home page.
class BridgeScripts {
 public:
  // The offline media server's configuration once its start settled, or
  // nothing when it did not start.
  using PendingConfig = std::function<QCoro::Task<std::optional<QJsonObject>>()>;

  BridgeScripts(HomeContext& context, PendingConfig pendingConfig);

  // Publishes "window.__orvelOfflineMediaServerConfig" and
  // "window.orvelDownloadManager" in the current page. Never throws.
  QCoro::Task<> injectDownloadManagerScript();
  // Installs the app context menu in the current page. Never throws.
  QCoro::Task<> injectAppContextMenuScript();

  // Routes the service worker's "getFileContent" requests to the offline
  // media server; installed at the start of every main-frame document.
  static platform::UserScript offlineMediaBridge();
  static QString offlineMediaBridgeScript();
  static QString downloadManagerScript(const std::optional<QJsonObject>& config);
  static QString appContextMenuScript();

 private:
  HomeContext& m_context;
  PendingConfig m_pendingConfig;
};

}  // namespace orvel
