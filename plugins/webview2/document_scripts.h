#pragma once

#include <QList>
#include <QString>

#include "platform/in_app_browser.h"

namespace orvel::plugins::webview2 {

// The scripts the browser adds with AddScriptToExecuteOnDocumentCreated, in
// order: the page bridge, the pointer-lock guard, then the core's initial
// user scripts. WebView2 runs such scripts in every frame: a main-frame-only
// script is wrapped so that it runs in the top-level document only, and one
// meant for the document's end waits for its DOMContentLoaded. The wrapping
// is a block, not a function, so the script's `var`s stay the page's globals.
QList<QString> documentScripts(const QList<platform::UserScript>& userScripts);

// In every frame: pointer lock is refused (WebView2 grants it without a
// question and has no permission for it), as the Qt WebEngine plug-in does.
QString pointerLockGuard();

}  // namespace orvel::plugins::webview2
