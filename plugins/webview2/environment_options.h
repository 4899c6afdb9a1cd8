#pragma once

#include <QString>

#include <atomic>

#include "com_ptr.h"
#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// The environment's options, implemented here because the SDK's own
// implementation (WebView2EnvironmentOptions.h) needs WRL, which MinGW does
// not have. The browser arguments carry what WebView2 has no setting for.
//
// Thread: UI thread. Ownership: reference counted.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  // The runtime version the SDK was built for: the oldest runtime that has
  // every interface of this SDK.
  static constexpr const wchar_t* kTargetCompatibleBrowserVersion = L"144.0.3719.77";
  // Media plays without a user gesture.
  static constexpr const wchar_t* kBrowserArguments = L"--autoplay-policy=no-user-gesture-required";

  static ComPtr<ICoreWebView2EnvironmentOptions> create();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override;

 private:
  EnvironmentOptions();
  ~EnvironmentOptions() = default;

  std::atomic<ULONG> m_references{1};
  QString m_arguments;
  QString m_language;
  QString m_targetVersion;
  BOOL m_singleSignOn = FALSE;
};

}  // namespace orvel::plugins::webview2
