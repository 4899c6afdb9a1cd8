#pragma once

#include <QList>
#include <QString>

#include "platform/in_app_browser.h"

namespace orvel {

// The page handlers the home page gives the bridge, one per name.
struct HomeWebViewHandlers {
  platform::JavaScriptHandler onMediaEvent;
  platform::JavaScriptHandler onDownloadEvent;
  platform::JavaScriptHandler onAppContextMenuAction;
  // Its answer (a file's content as a JSON array of numbers) comes encoded:
  // it can be hundreds of megabytes.
  platform::EncodedJavaScriptHandler onGetFileContent;
  platform::JavaScriptHandler onRemoveDownloadedFile;
  // Further handlers (the user tag API), registered after the five above in
  // this order.
  QList<std::pair<QString, platform::JavaScriptHandler>> extra;
};

// What every browser window of the program shares: its settings, its
// document-start scripts and its handler registry.
class HomeWebView {
 public:
  HomeWebView() = delete;

  // Registers the handlers on the controller, in their fixed order. Unset
  // handlers are left out (a page call to them resolves with null).
  static void registerJavaScriptHandlers(platform::WebViewController& controller,
                                         const HomeWebViewHandlers& handlers);

  // The scripts injected at the start of every main-frame document.
  static QList<platform::UserScript> createInitialUserScripts();
  static void setInitialUserScripts(QList<platform::UserScript> scripts);

  static platform::BrowserSettings createSettings(bool hidden, std::optional<QRect> frame);
};

}  // namespace orvel
