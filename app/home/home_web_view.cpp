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
  const std::pair<const char*, const platform::JavaScriptHandler*> ordered[] = {
      {"onMediaEvent", &handlers.onMediaEvent},
      {"onDownloadEvent", &handlers.onDownloadEvent},
      {"onAppContextMenuAction", &handlers.onAppContextMenuAction},
      {"getFileContent", &handlers.onGetFileContent},
      {"removeDownloadedFile", &handlers.onRemoveDownloadedFile},
  };
  for (const auto& [name, handler] : ordered) {
    if (*handler) controller.addJavaScriptHandler(QString::fromLatin1(name), *handler);
  }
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
