#include "home/home_web_view.h"

namespace orvel {
namespace {
QList<platform::UserScript>& initialScripts() {
  static QList<platform::UserScript> scripts;
  return scripts;
}
}  // namespace

void HomeWebView::registerJavaScriptHandlers(platform::WebViewController& controller,
                                             const HomeWebViewHandlers& handlers) {
  const auto add = [&controller](const char* name, const platform::JavaScriptHandler& handler) {
    if (handler) controller.addJavaScriptHandler(QString::fromLatin1(name), handler);
  };
  add("onMediaEvent", handlers.onMediaEvent);
  add("onDownloadEvent", handlers.onDownloadEvent);
  add("onAppContextMenuAction", handlers.onAppContextMenuAction);
  if (handlers.onGetFileContent) {
    controller.addEncodedJavaScriptHandler(QStringLiteral("getFileContent"),
                                           handlers.onGetFileContent);
  }
  add("removeDownloadedFile", handlers.onRemoveDownloadedFile);
  for (const auto& [name, handler] : handlers.extra) {
    if (handler) controller.addJavaScriptHandler(name, handler);
  }
}

QList<platform::UserScript> HomeWebView::createInitialUserScripts() { return initialScripts(); }

void HomeWebView::setInitialUserScripts(QList<platform::UserScript> scripts) {
  initialScripts() = std::move(scripts);
}

platform::BrowserSettings HomeWebView::createSettings(bool hidden, std::optional<QRect> frame) {
  platform::BrowserSettings settings;
  settings.hidden = hidden;
  settings.windowFrame = frame;
  return settings;
}

}  // namespace orvel
