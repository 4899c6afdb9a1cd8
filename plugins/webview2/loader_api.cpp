#include <string>

#include "webview2_api.h"

namespace orvel::plugins::webview2 {
namespace {

// The folder of the running program, with its trailing backslash.
std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

HRESULT lastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT LoaderApi::load() {
  if (m_tried) return m_loadResult;
  m_tried = true;
  const std::wstring folder = programFolder();
  if (folder.empty()) return m_loadResult = lastError();
  // By full path: never a copy found elsewhere on the search path.
  HMODULE loader = LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) return m_loadResult = lastError();
  m_createEnvironment = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  m_availableVersion = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
      GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (m_createEnvironment == nullptr || m_availableVersion == nullptr) {
    m_createEnvironment = nullptr;
    m_availableVersion = nullptr;
    return m_loadResult = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  return m_loadResult = S_OK;
}

HRESULT LoaderApi::createEnvironment(
    PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const HRESULT loaded = load();
  if (FAILED(loaded)) return loaded;
  return m_createEnvironment(nullptr, userDataFolder, options, handler);
}

HRESULT LoaderApi::availableBrowserVersion(LPWSTR* version) {
  const HRESULT loaded = load();
  if (FAILED(loaded)) return loaded;
  return m_availableVersion(nullptr, version);
}

}  // namespace orvel::plugins::webview2
