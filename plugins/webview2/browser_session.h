#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "browser_window.h"
#include "com_ptr.h"
#include "common/promise.h"
#include "dev_tools_protocol.h"
#include "event_registrations.h"
#include "load_events.h"
#include "navigation_gate.h"
#include "page_bridge.h"
#include "request_rewrite.h"
#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// Everything of one open browser: its window, the WebView2 objects, their
// event registrations and the plug-in's pieces over them. Created by open(),
// emptied by the browser's teardown (close, the browser process's end,
// destruction); `closed` then stays set, so the continuations that held on
// to it (creation steps, pending calls) know not to go on.
//
// Thread: UI thread. Ownership: shared by the browser and its late
// continuations; the WebView2 objects are released at teardown.
struct BrowserSession {
  bool closed = false;
  std::unique_ptr<BrowserWindow> window;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;
  EventRegistrations events;
  std::unique_ptr<DevToolsProtocol> devTools;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<NavigationGate> gate;
  std::unique_ptr<LoadEvents> loadEvents;
  std::unique_ptr<RequestRewrite> rewrite;

  QString title;
  // As the browser's settings say; a hidden page is never given the focus.
  bool hidden = true;
  // The core paused the page and has not resumed it: it stays hidden, and
  // is suspended again after a navigation woke it.
  bool suspensionWanted = false;

  // What rejects each wait still pending on WebView2 (creation steps,
  // scripts, suspension), run at teardown.
  std::map<uint64_t, std::function<void()>> aborts;
  uint64_t nextAbort = 0;
  uint64_t addAbort(std::function<void()> abort) {
    aborts.emplace(++nextAbort, std::move(abort));
    return nextAbort;
  }
  void dropAbort(uint64_t key) { aborts.erase(key); }
};

// The error of a wait that the browser's closing ended.
std::exception_ptr browserClosedError();

// One wait on a WebView2 completion, for as long as this object lives: the
// browser's closing rejects `promise` with browserClosedError() until then.
// A coroutine keeps it beside the co_await, so that every way out of the
// wait (the answer, a failure, the closing, a call refused at once) leaves
// nothing registered.
class PendingWait {
 public:
  template <typename T>
  PendingWait(std::shared_ptr<BrowserSession> session, Promise<T> promise)
      : m_session(std::move(session)),
        m_key(m_session->addAbort([promise]() mutable { promise.reject(browserClosedError()); })) {}
  ~PendingWait() { m_session->dropAbort(m_key); }
  PendingWait(const PendingWait&) = delete;
  PendingWait& operator=(const PendingWait&) = delete;

 private:
  std::shared_ptr<BrowserSession> m_session;
  uint64_t m_key;
};

// Runs `work` after the current WebView2 handler has returned
// (postToUiThread), unless the session has closed by then.
void deliverWhileOpen(const std::weak_ptr<BrowserSession>& session, std::function<void()> work);

}  // namespace orvel::plugins::webview2
