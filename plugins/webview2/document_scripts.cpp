#include "document_scripts.h"

#include "page_bridge.h"

namespace orvel::plugins::webview2 {

QString pointerLockGuard() {
  return QStringLiteral(R"JS((function () {
  'use strict';
  var refuse = function () {
    var target = (this && this.ownerDocument) || document;
    setTimeout(function () { target.dispatchEvent(new Event('pointerlockerror')); }, 0);
    var refused = Promise.reject(new DOMException('Pointer lock is not allowed.', 'NotAllowedError'));
    refused.catch(function () {});
    return refused;
  };
  try {
    Object.defineProperty(Element.prototype, 'requestPointerLock', { value: refuse, writable: false, configurable: false });
  } catch (e) {}
})();)JS");
}

QList<QString> documentScripts(const QList<platform::UserScript>& userScripts) {
  QList<QString> scripts{PageBridge::pageScript(), pointerLockGuard()};
  for (const auto& script : userScripts) {
    QString source = script.source;
    if (!script.atDocumentStart) {
      source = QStringLiteral(
                   "document.addEventListener('DOMContentLoaded', function () {\n%1\n}, { once: "
                   "true });")
                   .arg(source);
    }
    if (script.mainFrameOnly)
      source = QStringLiteral("if (window.top === window) {\n%1\n}").arg(source);
    scripts << source;
  }
  return scripts;
}

}  // namespace orvel::plugins::webview2
