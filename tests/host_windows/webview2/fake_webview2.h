#pragma once

// Fake WebView2 objects for the plug-in's tests: environment, controller,
// web view, settings, DevTools receivers, event arguments and deferrals.
// Each records what the plug-in did to it and lets the test play
// WebView2's part (complete a creation, raise an event, answer a command).
// Thread: the test's (UI) thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "fake_com.h"
#include "webview2_api.h"
#include "webview2_stubs.h"

namespace orvel::testing::webview2 {

using orvel::plugins::webview2::ComPtr;

#define ORVEL_FAKE(Interface) Fake<Stub##Interface, &InChain##Interface>

template <typename T, typename... A>
ComPtr<T> Make(A&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<A>(args)...));
}

// Handlers registered through add_X / remove_X, by event name.
class EventTable {
 public:
  HRESULT Add(const std::string& event, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++m_next;
    m_handlers[event].emplace_back(token->value, ComPtr<IUnknown>(handler));
    return S_OK;
  }
  HRESULT Remove(const std::string& event, EventRegistrationToken token) {
    auto& list = m_handlers[event];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == token.value) {
        list.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  size_t Count() const {
    size_t count = 0;
    for (const auto& [event, list] : m_handlers) count += list.size();
    return count;
  }
  size_t Count(const std::string& event) const {
    auto it = m_handlers.find(event);
    return it == m_handlers.end() ? 0 : it->second.size();
  }
  // Invokes every handler of `event`, each held while it runs (a handler
  // may remove itself or others).
  template <typename Handler, typename Sender, typename Args>
  void Raise(const std::string& event, Sender* sender, Args* args) {
    auto it = m_handlers.find(event);
    if (it == m_handlers.end()) return;
    const auto handlers = it->second;
    for (const auto& [token, handler] : handlers)
      static_cast<Handler*>(handler.get())->Invoke(sender, args);
  }

 private:
  int64_t m_next = 0;
  std::map<std::string, std::vector<std::pair<int64_t, ComPtr<IUnknown>>>> m_handlers;
};

#define ORVEL_FAKE_EVENT(Name, Handler)                                                            \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return events.Add(#Name, handler, token);                                                      \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return events.Remove(#Name, token);                                                            \
  }

class FakeDeferral : public ORVEL_FAKE(ICoreWebView2Deferral) {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completed;
    return S_OK;
  }
  int completed = 0;
};

class FakeSettings : public ORVEL_FAKE(ICoreWebView2Settings) {
 public:
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    return Set("IsScriptEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    return Set("IsWebMessageEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return Set("AreDevToolsEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return Set("AreDefaultContextMenusEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return Set("IsStatusBarEnabled", value);
  }
  std::map<std::string, BOOL> values;

 private:
  HRESULT Set(const char* name, BOOL value) {
    values[name] = value;
    return S_OK;
  }
};

class FakeWebResourceRequest : public ORVEL_FAKE(ICoreWebView2WebResourceRequest) {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CoTaskCopy(this->uri, uri); }
  std::wstring uri, method, headers;
  std::string body;
};

class FakeWebResourceResponse : public ORVEL_FAKE(ICoreWebView2WebResourceResponse) {
 public:
  int status = 0;
  std::wstring reason, headers;
};

class FakeReceiver : public ORVEL_FAKE(ICoreWebView2DevToolsProtocolEventReceiver) {
 public:
  ORVEL_FAKE_EVENT(DevToolsProtocolEventReceived,
                   ICoreWebView2DevToolsProtocolEventReceivedEventHandler)
  EventTable events;
};

class FakeDevToolsEventArgs
    : public ORVEL_FAKE(ICoreWebView2DevToolsProtocolEventReceivedEventArgs) {
 public:
  explicit FakeDevToolsEventArgs(std::wstring json) : json(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* value) override {
    return CoTaskCopy(json, value);
  }
  std::wstring json;
};

struct DevToolsCall {
  std::wstring method, parameters;
  ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> handler;
};

class FakeWebView : public ORVEL_FAKE(ICoreWebView2_4) {
 public:
  ORVEL_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  ORVEL_FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  ORVEL_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  ORVEL_FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  ORVEL_FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  ORVEL_FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  ORVEL_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  ORVEL_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  ORVEL_FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  ORVEL_FAKE_EVENT(ContainsFullScreenElementChanged,
                   ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  ORVEL_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  ORVEL_FAKE_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  ORVEL_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    *out = settings.get();
    settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log->push_back("Navigate " + Narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override {
    auto* fake = static_cast<FakeWebResourceRequest*>(request);
    navigatedWith = ComPtr<FakeWebResourceRequest>(fake);
    log->push_back("NavigateWithWebResourceRequest " + Narrow(fake->uri.c_str()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return CoTaskCopy(source, uri); }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    return CoTaskCopy(this->title, title);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    *value = fullScreen;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    scripts.push_back(script);
    handler->Invoke(S_OK, L"script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    executed.emplace_back(script, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>(handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    devToolsCalls.push_back(
        {method, parameters,
         ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(handler)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** out) override {
    auto& receiver = receivers[event];
    if (!receiver) receiver = Make<FakeReceiver>();
    *out = receiver.get();
    receiver->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters.push_back(context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
    log->push_back("TrySuspend");
    suspending = ComPtr<ICoreWebView2TrySuspendCompletedHandler>(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resume() override {
    log->push_back("Resume");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    log->push_back("Stop");
    return S_OK;
  }

  static std::string Narrow(LPCWSTR text) {
    std::string out;
    for (const wchar_t* c = text; c && *c; ++c) out.push_back(static_cast<char>(*c));
    return out;
  }
  // Total handlers still registered here and on the DevTools receivers.
  size_t RegisteredHandlers() const {
    size_t count = events.Count();
    for (const auto& [name, receiver] : receivers) count += receiver->events.Count();
    return count;
  }
  void RaiseDevToolsEvent(const std::wstring& event, const std::wstring& json) {
    auto args = Make<FakeDevToolsEventArgs>(json);
    receivers[event]->events.Raise<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
        "DevToolsProtocolEventReceived", static_cast<ICoreWebView2*>(this), args.get());
  }

  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  EventTable events;
  ComPtr<FakeSettings> settings = Make<FakeSettings>();
  std::wstring source, title;
  BOOL fullScreen = FALSE;
  std::vector<std::wstring> scripts, posted;
  std::vector<std::pair<std::wstring, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>>> executed;
  std::vector<DevToolsCall> devToolsCalls;
  std::map<std::wstring, ComPtr<FakeReceiver>> receivers;
  std::vector<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> filters;
  ComPtr<ICoreWebView2TrySuspendCompletedHandler> suspending;
  ComPtr<FakeWebResourceRequest> navigatedWith;
};

class FakeController : public ORVEL_FAKE(ICoreWebView2Controller) {
 public:
  explicit FakeController(ComPtr<FakeWebView> webView)
      : webView(std::move(webView)), log(this->webView->log) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = webView.get();
    webView->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log->push_back(std::string("put_IsVisible ") + (visible ? "1" : "0"));
    isVisible = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    this->bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log->push_back("MoveFocus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closed;
    log->push_back("Close");
    return S_OK;
  }
  ComPtr<FakeWebView> webView;
  std::shared_ptr<std::vector<std::string>> log;
  BOOL isVisible = FALSE;
  RECT bounds = {};
  int closed = 0;
};

class FakeEnvironment : public ORVEL_FAKE(ICoreWebView2Environment2) {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    this->parent = parent;
    controllerCreated = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream*, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    auto response = Make<FakeWebResourceResponse>();
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    *out = response.get();
    response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* body, LPCWSTR headers,
                           ICoreWebView2WebResourceRequest** out) override {
    auto request = Make<FakeWebResourceRequest>();
    request->uri = uri;
    request->method = method;
    request->headers = headers;
    if (body != nullptr) {
      char buffer[256];
      ULONG read = 0;
      while (SUCCEEDED(body->Read(buffer, sizeof(buffer), &read)) && read > 0)
        request->body.append(buffer, read);
    }
    *out = request.get();
    request->AddRef();
    return S_OK;
  }
  // Plays WebView2: the controller was created (or not).
  void CompleteController(HRESULT code, ICoreWebView2Controller* controller) {
    auto handler = std::move(controllerCreated);
    handler->Invoke(code, controller);
  }
  HWND parent = nullptr;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerCreated;
};

// The loader: keeps the environment handler until the test completes it,
// or fails at once.
class FakeApi : public orvel::plugins::webview2::WebView2Api {
 public:
  HRESULT createEnvironment(
      PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override {
    userDataFolder = folder ? folder : L"";
    if (options != nullptr) {
      LPWSTR arguments = nullptr;
      if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments))) {
        browserArguments = arguments;
        CoTaskMemFree(arguments);
      }
    }
    if (FAILED(failAtOnce)) return failAtOnce;
    environmentCreated =
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
    return S_OK;
  }
  HRESULT availableBrowserVersion(LPWSTR* version) override {
    if (FAILED(versionResult)) return versionResult;
    return CoTaskCopy(this->version, version);
  }
  void CompleteEnvironment(HRESULT code, ICoreWebView2Environment* environment) {
    auto handler = std::move(environmentCreated);
    handler->Invoke(code, environment);
  }

  HRESULT failAtOnce = S_OK;
  HRESULT versionResult = S_OK;
  std::wstring version = L"131.0.2903.40";
  std::wstring userDataFolder, browserArguments;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentCreated;
};

// ---- Event arguments ------------------------------------------------------

class FakeNavigationStartingArgs : public ORVEL_FAKE(ICoreWebView2NavigationStartingEventArgs) {
 public:
  FakeNavigationStartingArgs(std::wstring uri, UINT64 id, bool redirected = false)
      : uri(std::move(uri)), id(id), redirected(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return CoTaskCopy(uri, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  std::wstring uri;
  UINT64 id;
  BOOL redirected;
  BOOL cancelled = FALSE;
};

class FakeNavigationCompletedArgs : public ORVEL_FAKE(ICoreWebView2NavigationCompletedEventArgs2) {
 public:
  FakeNavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                              int http)
      : id(id), success(success), status(status), http(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override {
    *value = http;
    return S_OK;
  }
  UINT64 id;
  BOOL success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  int http;
};

class FakeContentLoadingArgs : public ORVEL_FAKE(ICoreWebView2ContentLoadingEventArgs) {
 public:
  explicit FakeContentLoadingArgs(UINT64 id) : id(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  UINT64 id;
};

class FakeDomContentLoadedArgs : public ORVEL_FAKE(ICoreWebView2DOMContentLoadedEventArgs) {
 public:
  explicit FakeDomContentLoadedArgs(UINT64 id) : id(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  UINT64 id;
};

class FakeWebMessageArgs : public ORVEL_FAKE(ICoreWebView2WebMessageReceivedEventArgs) {
 public:
  FakeWebMessageArgs(std::wstring source, std::wstring json)
      : source(std::move(source)), json(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return CoTaskCopy(source, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return CoTaskCopy(json, value);
  }
  std::wstring source, json;
};

class FakePermissionArgs : public ORVEL_FAKE(ICoreWebView2PermissionRequestedEventArgs) {
 public:
  FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri)
      : kind(kind), uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return CoTaskCopy(uri, value); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    ++statesSet;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = deferral.get();
    deferral->AddRef();
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_KIND kind;
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  int statesSet = 0;
  ComPtr<FakeDeferral> deferral = Make<FakeDeferral>();
};

class FakeProcessFailedArgs : public ORVEL_FAKE(ICoreWebView2ProcessFailedEventArgs3) {
 public:
  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
    *value = reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override {
    *value = exitCode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override {
    return CoTaskCopy(description, value);
  }
  HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* value) override {
    return CoTaskCopy(module, value);
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  int exitCode = 0;
  std::wstring description, module;
};

class FakeWebResourceRequestedArgs : public ORVEL_FAKE(ICoreWebView2WebResourceRequestedEventArgs) {
 public:
  FakeWebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : context(context) {
    request->uri = std::move(uri);
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request.get();
    request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) override {
    *value = context;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = ComPtr<FakeWebResourceResponse>(static_cast<FakeWebResourceResponse*>(value));
    return S_OK;
  }
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  ComPtr<FakeWebResourceRequest> request = Make<FakeWebResourceRequest>();
  ComPtr<FakeWebResourceResponse> response;
};

class FakeNewWindowArgs : public ORVEL_FAKE(ICoreWebView2NewWindowRequestedEventArgs) {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return CoTaskCopy(uri, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  std::wstring uri;
  BOOL handled = FALSE;
};

}  // namespace orvel::testing::webview2
