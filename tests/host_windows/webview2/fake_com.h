#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

namespace orvel::testing::webview2 {

// The IUnknown of a fake WebView2 object over a generated stub: counts its
// references (a test holds one and checks that the browser gave back every
// other) and answers QueryInterface for the stub's interface chain.
template <typename Stub, bool (*InChain)(REFIID)>
class Fake : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !InChain(iid)) return E_NOINTERFACE;
    *object = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  ULONG references() const { return m_references; }

 protected:
  virtual ~Fake() = default;

 private:
  std::atomic<ULONG> m_references{1};
};

// A string handed out as WebView2 does (the caller frees it with CoTaskMemFree).
inline HRESULT CoTaskCopy(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

}  // namespace orvel::testing::webview2
