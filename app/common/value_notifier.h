#pragma once

#include <functional>
#include <map>
#include <utility>

namespace orvel {

// A value holder that tells its listeners when its value changes to a
// different value. Thread: UI thread only.
template <typename T> class ValueNotifier {
 public:
  using ListenerId = int;

  explicit ValueNotifier(T initial = T{}) : m_value(std::move(initial)) {}

  const T& value() const { return m_value; }
  void setValue(T value) {
    if (value == m_value) return;
    m_value = std::move(value);
    // A listener may remove itself (or others) while being told.
    auto listeners = m_listeners;
    for (auto& [id, listener] : listeners) {
      if (m_listeners.count(id)) listener();
    }
  }
  ListenerId addListener(std::function<void()> listener) {
    m_listeners.emplace(++m_lastId, std::move(listener));
    return m_lastId;
  }
  void removeListener(ListenerId id) { m_listeners.erase(id); }

 private:
  T m_value;
  std::map<ListenerId, std::function<void()>> m_listeners;
  ListenerId m_lastId = 0;
};

}  // namespace orvel
