#include "environment_options.h"

#include <cstring>

namespace orvel::plugins::webview2 {
namespace {

// A copy the caller frees with CoTaskMemFree, as WebView2's getters give.
HRESULT copyOut(const QString& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  const std::wstring wide = text.toStdWString();
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), bytes);
  *value = copy;
  return S_OK;
}

QString fromWide(LPCWSTR text) {
  return text ? QString::fromWCharArray(text) : QString();
}

}  // namespace

EnvironmentOptions::EnvironmentOptions()
    : m_arguments(QString::fromWCharArray(kBrowserArguments)),
      m_targetVersion(QString::fromWCharArray(kTargetCompatibleBrowserVersion)) {}

ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::create() {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
}

HRESULT EnvironmentOptions::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
    *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EnvironmentOptions::Release() {
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return copyOut(m_arguments, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  m_arguments = fromWide(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
  return copyOut(m_language, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  m_language = fromWide(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return copyOut(m_targetVersion, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  m_targetVersion = fromWide(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_singleSignOn;
  return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) {
  m_singleSignOn = value;
  return S_OK;
}

}  // namespace orvel::plugins::webview2
