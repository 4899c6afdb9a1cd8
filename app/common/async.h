#pragma once

#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "common/clock.h"

namespace orvel {

// Raised when a wait ran out of time.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(std::chrono::milliseconds limit);
};

// The text form of an error caught as an exception_ptr.
QString errorText(const std::exception_ptr& error);

// Reports an error that escaped a coroutine nobody awaits; set once by the
// start-up to the asynchronous error hook.
void setDetachedErrorReporter(std::function<void(std::exception_ptr)> reporter);
void reportDetachedError(std::exception_ptr error);

// Runs a task nobody awaits. An exception it throws goes to the asynchronous
// error hook instead of vanishing.
void spawn(QCoro::Task<> task);

namespace detail {
template <typename T> struct RaceState {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool settled = false;
  bool timedOut = false;
  std::coroutine_handle<> waiter;

  void settle() {
    if (settled) return;
    settled = true;
    if (auto w = std::exchange(waiter, {})) w.resume();
  }
};

template <typename T> struct Runner {
  QCoro::Task<T> task;
  std::shared_ptr<RaceState<T>> state;
};

// Owns the runner: the task and a share of the state.
template <typename T> QCoro::Task<> runInto(Runner<T>* runner) {
  std::unique_ptr<Runner<T>> owned(runner);
  auto& s = owned->state;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(owned->task);
    } else {
      auto result = co_await std::move(owned->task);
      if (!s->settled) s->value = std::move(result);
    }
  } catch (...) {
    if (!s->settled) s->error = std::current_exception();
  }
  auto state = std::move(s);
  owned.reset();
  state->settle();
}

template <typename T> struct RaceAwaiter {
  std::shared_ptr<RaceState<T>> state;
  bool await_ready() const noexcept { return state->settled; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  void await_resume() const noexcept {}
  ~RaceAwaiter() { state->waiter = {}; }
};
}  // namespace detail

// Waits for the task at most `limit` on the clock. When the limit passes
// first, throws TimeoutError; the task is not cancelled and may still finish
// later in the background (its result is then dropped).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock& clock) {
  auto state = std::make_shared<detail::RaceState<T>>();
  auto timer = clock.start(limit, [state] {
    if (state->settled) return;
    state->timedOut = true;
    state->settle();
  });
  detail::runInto<T>(new detail::Runner<T>{std::move(task), state});
  // Named, not a temporary: GCC 12 destroys a brace-initialised temporary
  // in a co_await expression twice.
  detail::RaceAwaiter<T> awaiter{state};
  co_await awaiter;
  timer.reset();
  if (state->timedOut) throw TimeoutError(limit);
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

}  // namespace orvel
