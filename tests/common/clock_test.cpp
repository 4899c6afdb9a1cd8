/*
 * Tests orvel::withTimeout, which ends with the wrapped task's result or error, or with
 * TimeoutError once the FakeClock reaches the limit. FakeClock fires due timers in order and
 * repeats periodic ones. SystemClock sleeps on the real event loop.
 */
#include <gtest/gtest.h>

#include "common/async.h"
#include "completer.h"
#include "fake_clock.h"
#include "sync_wait.h"

using namespace std::chrono_literals;
using orvel::testing::Completer;
using orvel::testing::FakeClock;

namespace {

// Suspends until the Completer is completed or failed, so the test decides when the wrapped task
// ends.
QCoro::Task<int> valueAfter(Completer& completer, int value) {
  co_await completer.wait();
  co_return value;
}

// Three blocks share one clock, each with a fresh Completer: the result comes first, the error
// comes first, and then the limit comes first.
TEST(WithTimeout, ResultErrorOrTimeoutWhicheverComesFirst) {
  FakeClock clock;
  {
    Completer c;
    auto task = orvel::withTimeout(valueAfter(c, 7), 1000ms, clock);
    c.complete();
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(orvel::testing::syncWait(std::move(task)), 7);
    EXPECT_EQ(clock.pendingTimers(), 0u);  // the limit's timer is gone
  }
  {
    Completer c;
    auto task = orvel::withTimeout(valueAfter(c, 7), 1000ms, clock);
    c.fail(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_THROW(orvel::testing::syncWait(std::move(task)), std::runtime_error);
  }
  {
    Completer c;
    auto task = orvel::withTimeout(valueAfter(c, 7), 1000ms, clock);
    // At 999 ms nothing is due, and the extra 1 ms reaches exactly 1000 ms, which fires the limit.
    clock.advance(999ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(task.isReady());
    EXPECT_THROW(orvel::testing::syncWait(std::move(task)), orvel::TimeoutError);
    c.complete();  // the late result is dropped without harm
  }
}

// b fires once at 200 ms, a repeats every 100 ms (third argument true), and resetting the
// cancelled timer's handle before 150 ms stops it from firing.
TEST(FakeClock, FiresDueTimersInOrderAndRepeats) {
  FakeClock clock;
  std::vector<std::string> fired;
  auto b = clock.start(200ms, [&] { fired.push_back("b@" + std::to_string(clock.now().count())); });
  auto a = clock.start(100ms, [&] { fired.push_back("a@" + std::to_string(clock.now().count())); }, true);
  auto cancelled = clock.start(150ms, [&] { fired.push_back("cancelled"); });
  cancelled.reset();
  clock.advance(300ms);
  // At 200 both are due: b was started (at 0) before a's second period (at 100).
  EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "b@200", "a@200", "a@300"}));
  EXPECT_EQ(clock.now(), 300ms);
}

TEST(SystemClock, SleepForWaitsOnTheEventLoop) {
  orvel::SystemClock clock;
  const auto before = clock.now();
  // syncWait runs the task to its end, so the real clock must have advanced about 20 ms.
  orvel::testing::syncWait(orvel::sleepFor(clock, 20ms));
  EXPECT_GE(clock.now() - before, 19ms);
}

}  // namespace
