#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace orvel {

// Bridges a callback-style operation to a coroutine: the operation calls
// resolve() or reject() once (later calls are ignored); future() completes
// with the outcome. The future may be awaited once.
template <typename T> class Promise {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

  QCoro::Task<T> future() {
    auto state = m_state;
    // Named awaiter: GCC 12 destroys a brace-initialised temporary in a
    // co_await expression twice.
    Awaiter awaiter{state.get()};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
  }

  void resolve(Value value = Value{}) {
    if (m_state->done) return;
    if constexpr (!std::is_void_v<T>) m_state->value = std::move(value);
    finish();
  }
  void reject(std::exception_ptr error) {
    if (m_state->done) return;
    m_state->error = error;
    finish();
  }
  bool isDone() const { return m_state->done; }

 private:
  struct State {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
  };
  struct Awaiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
  };
  void finish() {
    m_state->done = true;
    if (auto w = std::exchange(m_state->waiter, {})) w.resume();
  }

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace orvel
