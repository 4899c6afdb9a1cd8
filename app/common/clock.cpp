#include "common/clock.h"

#include <QTimer>

#include <coroutine>

namespace orvel {
namespace {

class QtTimerHandle : public TimerHandle {
 public:
  QtTimerHandle(std::chrono::milliseconds delay, std::function<void()> callback, bool repeating)
      : m_timer(new QTimer) {
    m_timer->setSingleShot(!repeating);
    m_timer->setTimerType(Qt::PreciseTimer);
    // The callback may destroy this handle (a one-shot wait resuming a
    // coroutine that then drops its timer), so it owns its own copy and the
    // timer object is released later, never inside its own signal.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [callback = std::move(callback)] { callback(); });
    m_timer->start(delay);
  }
  ~QtTimerHandle() override {
    m_timer->stop();
    m_timer->disconnect();
    m_timer->deleteLater();
  }
  void cancel() override { m_timer->stop(); }
  bool isActive() const override { return m_timer->isActive(); }

 private:
  QTimer* m_timer;
};

Clock* g_override = nullptr;

}  // namespace

Clock& Clock::instance() {
  static SystemClock system;
  return g_override ? *g_override : system;
}

void Clock::setInstance(Clock* clock) { g_override = clock; }

SystemClock::SystemClock() : m_origin(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds SystemClock::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_origin);
}

std::unique_ptr<TimerHandle> SystemClock::start(std::chrono::milliseconds delay,
                                                std::function<void()> callback, bool repeating) {
  return std::make_unique<QtTimerHandle>(delay, std::move(callback), repeating);
}

QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds delay) {
  struct State {
    bool fired = false;
    std::coroutine_handle<> waiter;
  };
  auto state = std::make_shared<State>();
  auto timer = clock.start(delay, [state] {
    state->fired = true;
    if (auto waiter = std::exchange(state->waiter, {})) waiter.resume();
  });
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->fired; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
    ~Awaiter() { state->waiter = {}; }
  };
  // A named awaiter: GCC 12 destroys a brace-initialised temporary in a
  // co_await expression twice.
  Awaiter awaiter{state};
  co_await awaiter;
}

}  // namespace orvel
