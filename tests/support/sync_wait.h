#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvel::testing {

// Runs a task to its end, turning the event loop while it waits. Rethrows
// what the task threw.
template <typename T> T syncWait(QCoro::Task<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
  auto runner = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        value = co_await std::move(task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  auto running = runner();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace orvel::testing
