#pragma once

#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// The seam between the plug-in and WebView2: the two entry points of the
// loader. The product's is LoaderApi (WebView2Loader.dll, loaded at run
// time); the tests put in fake environments here, and with them fake
// controllers, web views, event arguments and deferrals.
//
// Thread: UI thread, in a single-threaded apartment.
class WebView2Api {
 public:
  virtual ~WebView2Api() = default;
  // CreateCoreWebView2EnvironmentWithOptions with the installed runtime.
  // A failure returned here means the handler is never called.
  virtual HRESULT createEnvironment(
      PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) = 0;
  // GetAvailableCoreWebView2BrowserVersionString for the installed runtime;
  // the version is allocated with CoTaskMemAlloc.
  virtual HRESULT availableBrowserVersion(LPWSTR* version) = 0;
};

// WebView2Loader.dll from the folder of the running program, loaded with
// LoadLibraryW at first use and its entry points found with
// GetProcAddress: a missing or damaged loader fails these calls (the
// browser cannot be created) instead of stopping the program at start.
// The library stays loaded for the life of the process.
class LoaderApi final : public WebView2Api {
 public:
  HRESULT createEnvironment(
      PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override;
  HRESULT availableBrowserVersion(LPWSTR* version) override;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  // S_OK once both entry points are known; the failure otherwise.
  HRESULT load();

  bool m_tried = false;
  HRESULT m_loadResult = E_FAIL;
  CreateEnvironment m_createEnvironment = nullptr;
  AvailableVersion m_availableVersion = nullptr;
};

}  // namespace orvel::plugins::webview2
