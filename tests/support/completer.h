#pragma once

#include <coroutine>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

namespace orvel::testing {

// A task the test finishes by hand: wait() stays pending until complete()
// or fail() is called (or forever when neither is).
class Completer {
 public:
  QCoro::Task<> wait() {
    auto state = m_state;
    Awaiter awaiter{state};  // named: see the GCC 12 note in async.h
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
  }
  void complete() { finish(nullptr); }
  void fail(std::exception_ptr error) { finish(error); }
  bool started() const { return m_state->waiter != nullptr || m_state->done; }

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
  };
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
  };
  void finish(std::exception_ptr error) {
    if (m_state->done) return;
    m_state->done = true;
    m_state->error = error;
    if (auto w = std::exchange(m_state->waiter, {})) w.resume();
  }
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace orvel::testing
