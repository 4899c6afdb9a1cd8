#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "browser_window.h"
#include "com_ptr.h"
#include "dev_tools_protocol.h"
#include "event_registrations.h"
#include "navigation_gate.h"
#include "page_bridge.h"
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

  // The main frame's navigation in progress: WebView2's id, its address
  // (updated by its redirects), and whether its start was reported.
  uint64_t navigationId = 0;
  bool navigationReported = false;
  QUrl navigationUrl;
  // A main-frame document request to redirect to the rewrite's answer.
  QUrl rewritePending;
  int progress = 0;
  QString title;
  bool hidden = true;
  bool paused = false;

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

}  // namespace orvel::plugins::webview2
