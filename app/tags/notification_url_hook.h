#pragma once

#include <QString>

#include <functional>

namespace orvel {

// The process-wide hook for addresses that notifications carry: whoever
// owns the screen that can open them points it at its handler and clears
// it when it goes, unless someone else has taken it over meanwhile.
//
// Thread: UI thread.
class NotificationUrlHook {
 public:
  using Handler = std::function<void(const QString& url)>;

  static void set(const void* owner, Handler handler) {
    state().owner = owner;
    state().handler = std::move(handler);
  }
  // Clears the hook only when `owner` still holds it.
  static void clear(const void* owner) {
    if (state().owner != owner) return;
    state().owner = nullptr;
    state().handler = nullptr;
  }
  static const void* owner() { return state().owner; }
  // Hands the address to the current handler; false when there is none.
  static bool dispatch(const QString& url) {
    auto handler = state().handler;  // the handler may replace the hook
    if (!handler) return false;
    handler(url);
    return true;
  }

 private:
  struct State {
    const void* owner = nullptr;
    Handler handler;
  };
  static State& state() {
    static State s;
    return s;
  }
};

}  // namespace orvel
