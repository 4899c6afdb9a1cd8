#pragma once

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace orvel::plugins::webview2 {

// Holds one reference to a COM object and releases it when it goes.
// Thread: the thread of the object's apartment (the UI thread here).
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `object`.
  explicit ComPtr(T* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  // Takes over a reference the caller already holds (a new object's first).
  static ComPtr adopt(T* object) {
    ComPtr result;
    result.m_object = object;
    return result;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
  ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(m_object, nullptr)) object->Release();
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For an out parameter: releases what is held and gives its slot.
  T** put() {
    reset();
    return &m_object;
  }
  // Another interface of the same object, or null.
  template <typename U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> result;
    if (m_object) m_object->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* m_object = nullptr;
};

}  // namespace orvel::plugins::webview2
