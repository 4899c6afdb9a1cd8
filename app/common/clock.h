#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace orvel {

// A timer started by a Clock. Destroying the handle cancels the timer.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

// The one source of time for the core's limits and timers. Production code
// uses the system clock; tests use a fake that advances time on request, so
// a 150-second limit is tested without waiting 150 seconds.
//
// Thread: UI thread. Callbacks run from the event loop (or from the fake's
// advance), never re-entrantly from start().
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary origin.
  virtual std::chrono::milliseconds now() const = 0;
  // Runs the callback once after the delay, or every period when repeating.
  [[nodiscard]] virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay,
                                                           std::function<void()> callback,
                                                           bool repeating = false) = 0;

  // The process's clock: the system clock unless a test replaced it.
  static Clock& instance();
  static void setInstance(Clock* clock);  // nullptr restores the system clock
};

// The system clock, on QTimer and QElapsedTimer.
class SystemClock : public Clock {
 public:
  SystemClock();
  std::chrono::milliseconds now() const override;
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay, std::function<void()> callback,
                                     bool repeating = false) override;

 private:
  std::chrono::steady_clock::time_point m_origin;
};

// Completes after the delay has passed on the clock.
QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds delay);

}  // namespace orvel
