/*
 * Holds the JavaScript injected into the web view and the methods that deliver it. The offline
 * media bridge is handed over as a user script, while the download manager and context-menu
 * scripts are evaluated later through the context's controller. The two media scripts meet at
 * window.__orvelOfflineMediaServerConfig: the download manager script sets it from the pending
 * config, and the bridge reads it on each service-worker request to fetch file bytes from that
 * endpoint. Scripts call back into the host through window.hostBridge.callHandler, and evaluation
 * errors are logged with qDebug, never passed to the caller.
 */
#include "downloads/bridge_scripts.h"

#include <QDebug>
#include <QJsonDocument>

#include "common/async.h"

namespace orvel {

namespace {

// Installed once per page, with a window flag guarding re-runs. It listens in the capture phase to
// service-worker messages and handles only CALL_HOST requests for getFileContent that carry a
// reply port and a string url. The config is read at each message, so a request arriving before
// the download manager script has set it is left to other listeners. A handled message stops other
// listeners. The bytes are fetched with token and url as query parameters and sent back through
// the port with their buffer transferred; any failure, including a non-2xx status, is answered
// with success false and the error text.
constexpr const char* kOfflineMediaBridge = R"JS((function () {
  if (window.__orvelOfflineMediaBridgeInstalled) return;
  window.__orvelOfflineMediaBridgeInstalled = true;
  if (!('serviceWorker' in navigator) || !navigator.serviceWorker) return;
  navigator.serviceWorker.addEventListener('message', function (event) {
    var message = event.data;
    var config = window.__orvelOfflineMediaServerConfig;
    if (!message || message.type !== 'CALL_HOST' || message.handler !== 'getFileContent') return;
    if (!config || !config.endpoint || !config.token) return;
    var port = event.ports && event.ports[0];
    var url = message.args && message.args.url;
    if (!port || typeof url !== 'string') return;
    event.stopImmediatePropagation();
    (async function () {
      try {
        var address = new URL(config.endpoint);
        address.searchParams.set('token', config.token);
        address.searchParams.set('url', url);
        var response = await fetch(address.toString(), { cache: 'no-store', targetAddressSpace: 'loopback' });
        if (!response.ok) throw new Error('Offline media server returned ' + response.status);
        var bytes = new Uint8Array(await response.arrayBuffer());
        port.postMessage({ success: true, result: bytes }, [bytes.buffer]);
      } catch (error) {
        port.postMessage({ success: false, error: String(error && error.message !== undefined ? error.message : error) });
      }
    })();
  }, true);
})();)JS";

// %CONFIG% is replaced by downloadManagerScript() before evaluation. call() creates its promise
// around callHandler, so a synchronous throw from the bridge also becomes a rejection. Each
// page-facing method swallows failures with a fixed result: null for getFileContent and false for
// removeDownloadedFile and checkFileExists; download and showDownloads return nothing and ignore
// errors. Running the script again replaces both window properties.
constexpr const char* kDownloadManager = R"JS((function () {
  window.__orvelOfflineMediaServerConfig = %CONFIG%;
  function call(name, args) {
    return new Promise(function (resolve) {
      resolve(window.hostBridge.callHandler.apply(window.hostBridge, [name].concat(args)));
    });
  }
  window.orvelDownloadManager = {
    getFileContent: function (url) {
      return call('getFileContent', [{ url: url }]).catch(function () { return null; });
    },
    removeDownloadedFile: function (url) {
      return call('removeDownloadedFile', [url]).catch(function () { return false; });
    },
    download: function (url, token) {
      call('onDownloadEvent', [{ url: url, token: token }]).catch(function () {});
    },
    checkFileExists: function (url) {
      return call('checkFileExists', [url]).catch(function () { return false; });
    },
    showDownloads: function () {
      call('showDownloads', []).catch(function () {});
    }
  };
})();)JS";

// Replaces the browser's context menu with a fixed four-item menu whose picks go to the host as
// onAppContextMenuAction with the item's action name. A re-run returns early while its menu is
// still in the document; otherwise it drops the stale menu and calls the previous cleanup so
// listeners do not pile up. The separator goes before the last item. place() keeps the menu 8 px
// inside the window: with innerWidth 800 and a 180 px menu, x 700 becomes left 612. Scrolling,
// window blur, resize, Escape and a press outside close it, and focus is moved only if the menu
// held it.
constexpr const char* kAppContextMenu = R"JS((function () {
  var MENU_ID = 'orvel-app-context-menu';
  var existing = document.getElementById(MENU_ID);
  if (window.__orvelContextMenuInstalled && existing && document.documentElement.contains(existing)) return;
  if (existing) existing.remove();
  window.__orvelContextMenuInstalled = true;
  // A rebuilt menu takes the listeners of the one before it.
  if (typeof window.__orvelContextMenuCleanup === 'function') window.__orvelContextMenuCleanup();

  var svg = function (body) {
    return '<svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"' +
      ' stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" style="flex:none">' + body + '</svg>';
  };
  var icons = {
    reload: svg('<path d="M21 12a9 9 0 0 1-15.5 6.2"/><path d="M3 12a9 9 0 0 1 15.5-6.2"/>' +
      '<polyline points="21 3 21 9 15 9"/><polyline points="3 21 3 15 9 15"/>'),
    back: svg('<polyline points="15 18 9 12 15 6"/>'),
    home: svg('<path d="M3 11l9-8 9 8"/><path d="M5 10v10h5v-6h4v6h5V10"/>'),
    about: svg('<circle cx="12" cy="12" r="9"/><line x1="12" y1="11" x2="12" y2="16"/><line x1="12" y1="8" x2="12" y2="8"/>')
  };
  var actions = [['reload', 'بارگذاری مجدد'], ['back', 'بازگشت'], ['home', 'خانه'], ['about', 'درباره']];

  var menu = document.createElement('div');
  menu.id = MENU_ID;
  menu.setAttribute('role', 'menu');
  menu.dir = 'rtl';
  menu.style.cssText = 'position:fixed;display:none;left:0;top:0;min-width:180px;z-index:2147483647;' +
    'background:#fff;border:1px solid #d6d6d6;border-radius:8px;box-shadow:0 6px 20px rgba(0,0,0,.18);' +
    'padding:4px 0;direction:rtl;font:14px system-ui,-apple-system,"Segoe UI",Tahoma,sans-serif;color:#202020;';

  // What had the focus when the keyboard opened the menu: it gets the focus
  // back when the menu closes, or when the action picked in it has ended.
  var returnFocus = null;
  function items() { return Array.prototype.slice.call(menu.querySelectorAll('[role=menuitem]')); }
  function focusable(target) {
    return target && target !== document.body && document.documentElement.contains(target) && target.focus;
  }
  // Hides the menu; the focus it had goes back to `target` (the element the
  // keyboard opened it from), or nowhere.
  function close(target) {
    var hadFocus = menu.contains(document.activeElement);
    menu.style.display = 'none';
    returnFocus = null;
    if (!hadFocus) return;
    if (focusable(target)) target.focus({ preventScroll: true });
    else document.activeElement.blur();
  }
  function hide() { close(returnFocus); }
  // While an action runs (the about dialog stays open until the action
  // ends, the page hidden behind it) the page claims no focus: a screen
  // reader would take it for the dialog's. The focus goes back afterwards
  // unless something else took it meanwhile.
  function run(action) {
    var target = returnFocus;
    close(null);
    var restore = function () {
      if (focusable(target) && (!document.activeElement || document.activeElement === document.body)) {
        target.focus({ preventScroll: true });
      }
    };
    var bridge = window.hostBridge;
    if (!bridge || typeof bridge.callHandler !== 'function') {
      console.error('Orvel context-menu bridge is unavailable');
      restore();
      return;
    }
    Promise.resolve().then(function () { return bridge.callHandler('onAppContextMenuAction', action); })
      .catch(function (error) { console.error('Orvel context-menu action failed', error); })
      .then(restore);
  }

  actions.forEach(function (entry, index) {
    if (index === actions.length - 1) {
      var line = document.createElement('div');
      line.setAttribute('role', 'separator');
      line.setAttribute('aria-hidden', 'true');  // a line to see, nothing to read
      line.style.cssText = 'height:1px;margin:4px 0;background:#e3e3e3;';
      menu.appendChild(line);
    }
    var item = document.createElement('button');
    item.type = 'button';
    item.tabIndex = -1;  // reached with the arrows while the menu is open
    item.setAttribute('role', 'menuitem');
    item.dataset.action = entry[0];
    item.style.cssText = 'display:flex;align-items:center;gap:10px;width:100%;box-sizing:border-box;' +
      'padding:8px 14px;border:0;background:transparent;color:inherit;font:inherit;text-align:right;cursor:pointer;';
    item.innerHTML = icons[entry[0]];
    var title = document.createElement('span');
    title.textContent = entry[1];
    item.appendChild(title);
    var on = function () { item.style.background = '#eef2f7'; };
    var off = function () { item.style.background = 'transparent'; };
    item.addEventListener('mouseenter', on);
    item.addEventListener('mouseleave', off);
    // The keyboard's focus: the highlight and a ring in the text's colour.
    item.addEventListener('focus', function () {
      on();
      item.style.outline = '2px solid #202020';
      item.style.outlineOffset = '-2px';
    });
    item.addEventListener('blur', function () {
      off();
      item.style.outline = 'none';
    });
    // Mouse actions run on pointer-down: the click can be lost while the
    // native right-click gesture is dismissed. The click serves the keyboard.
    item.addEventListener('pointerdown', function (event) {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      run(entry[0]);
    });
    item.addEventListener('click', function (event) {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.detail === 0) run(entry[0]);
    });
    menu.appendChild(item);
  });
  // Open from the keyboard: the arrows (and Home, End) move between the
  // items, Enter or Space runs one, Tab and Escape close the menu.
  menu.addEventListener('keydown', function (event) {
    var list = items();
    var index = list.indexOf(document.activeElement);
    var next = null;
    if (event.key === 'ArrowDown') next = list[(index + 1) % list.length];
    else if (event.key === 'ArrowUp') next = list[(index - 1 + list.length) % list.length];
    else if (event.key === 'Home') next = list[0];
    else if (event.key === 'End') next = list[list.length - 1];
    else if (event.key === 'Tab') hide();  // the focus goes back, then on as usual
    if (!next) return;
    event.preventDefault();
    event.stopPropagation();
    next.focus({ preventScroll: true });
  });
  document.documentElement.appendChild(menu);

  function place(x, y) {
    menu.style.display = 'block';
    var width = menu.offsetWidth;
    var height = menu.offsetHeight;
    var left = Math.max(8, Math.min(x, window.innerWidth - width - 8));
    var top = Math.max(8, Math.min(y, window.innerHeight - height - 8));
    menu.style.left = left + 'px';
    menu.style.top = top + 'px';
  }
  function show(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
    // Opened from the keyboard already: it stays where it is, focused.
    if (menu.style.display !== 'none' && menu.contains(document.activeElement)) return;
    place(event.clientX, event.clientY);
  }
  // The Menu key or Shift+F10: the menu at the focused element (the middle
  // of the window without one), its first item focused.
  function showFromKeyboard() {
    var focused = document.activeElement;
    var anchor = focused && focused !== document.body && focused !== document.documentElement &&
      !menu.contains(focused) ? focused.getBoundingClientRect() : null;
    if (!menu.contains(focused)) returnFocus = focused;
    place(anchor ? anchor.left : window.innerWidth / 2, anchor ? anchor.bottom : window.innerHeight / 2);
    items()[0].focus({ preventScroll: true });
  }
  function outside(event) { if (!menu.contains(event.target)) hide(); }
  function keys(event) {
    if (event.key === 'Escape') {
      hide();
    } else if (event.key === 'ContextMenu' ||
               (event.key === 'F10' && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey)) {
      event.preventDefault();
      event.stopImmediatePropagation();
      showFromKeyboard();
    }
  }
  document.addEventListener('contextmenu', show, true);
  document.addEventListener('pointerdown', outside, true);
  document.addEventListener('keydown', keys, true);
  document.addEventListener('scroll', hide, true);
  window.addEventListener('blur', hide);
  window.addEventListener('resize', hide);
  window.__orvelContextMenuCleanup = function () {
    document.removeEventListener('contextmenu', show, true);
    document.removeEventListener('pointerdown', outside, true);
    document.removeEventListener('keydown', keys, true);
    document.removeEventListener('scroll', hide, true);
    window.removeEventListener('blur', hide);
    window.removeEventListener('resize', hide);
  };
})();)JS";

}  // namespace

BridgeScripts::BridgeScripts(HomeContext& context, PendingConfig pendingConfig)
    : m_context(context), m_pendingConfig(std::move(pendingConfig)) {}

// Marked to run at document start in the main frame only, so the bridge's listener does not wait
// for the later download manager injection.
platform::UserScript BridgeScripts::offlineMediaBridge() {
  platform::UserScript script;
  script.name = QStringLiteral("orvel-offline-media-bridge");
  script.source = offlineMediaBridgeScript();
  script.atDocumentStart = true;
  script.mainFrameOnly = true;
  return script;
}

// Returned unchanged: the bridge takes no parameters and reads its config from the page when a
// request arrives.
QString BridgeScripts::offlineMediaBridgeScript() {
  return QString::fromUtf8(kOfflineMediaBridge);
}

// A present config becomes compact JSON in place of %CONFIG%. None becomes null, and the offline
// media bridge then ignores requests and leaves them to other listeners.
QString BridgeScripts::downloadManagerScript(const std::optional<QJsonObject>& config) {
  const QString json =
      config ? QString::fromUtf8(QJsonDocument(*config).toJson(QJsonDocument::Compact))
             : QStringLiteral("null");
  return QString::fromUtf8(kDownloadManager).replace(QStringLiteral("%CONFIG%"), json);
}

// Static text; a repeated injection is handled inside the script itself.
QString BridgeScripts::appContextMenuScript() {
  return QString::fromUtf8(kAppContextMenu);
}

QCoro::Task<> BridgeScripts::injectDownloadManagerScript() {
  // Without a controller there is nowhere to evaluate, so the pending config is not even
  // requested.
  if (m_context.controller == nullptr) co_return;
  try {
    // Not a conditional expression: GCC 12 miscompiles co_await inside one.
    std::optional<QJsonObject> config;
    // The config callable is optional; without one the script runs with config null.
    if (m_pendingConfig) config = co_await m_pendingConfig();
    auto* controller = m_context.controller;  // read again after the wait
    // The controller or the context's activity can change while the config is awaited, so both are
    // checked again before evaluating.
    if (controller == nullptr || !m_context.isActive()) co_return;
    // One evaluation assigns both the config and the orvelDownloadManager object.
    co_await controller->evaluateJavascript(downloadManagerScript(config));
  } catch (...) {
    // Failures, including one from the config callable, are logged and swallowed, so the caller's
    // await always completes normally.
    qDebug().noquote() << QStringLiteral("Error injecting download manager script: ") +
                              errorText(std::current_exception());
  }
}

QCoro::Task<> BridgeScripts::injectAppContextMenuScript() {
  // Unlike the download manager, this has no activity check: it evaluates whenever a controller
  // exists, and the script skips a second install while its menu is still in the page.
  auto* controller = m_context.controller;
  if (controller == nullptr) co_return;
  try {
    co_await controller->evaluateJavascript(appContextMenuScript());
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Failed to inject the app context menu: ") +
                              errorText(std::current_exception());
  }
}

}  // namespace orvel
