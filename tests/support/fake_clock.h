#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "common/clock.h"

namespace orvel::testing {

// A clock whose time moves only when advance() is called. Due timers fire in
// order of their due time (then of their start), synchronously inside
// advance(), with now() set to their due time.
class FakeClock : public Clock {
 public:
  std::chrono::milliseconds now() const override { return m_now; }
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay,
                                     std::function<void()> callback,
                                     bool repeating = false) override;

  void advance(std::chrono::milliseconds by);
  size_t pendingTimers() const { return m_timers.size(); }
  // How long until the first pending timer is due; nothing when none is.
  std::optional<std::chrono::milliseconds> nextDue() const {
    if (m_timers.empty()) return std::nullopt;
    return m_timers.begin()->first.first - m_now;
  }

 private:
  friend class FakeTimerHandle;
  struct Timer {
    std::chrono::milliseconds period;
    bool repeating;
    std::shared_ptr<std::function<void()>> callback;
  };
  using Key = std::pair<std::chrono::milliseconds, uint64_t>;  // due time, sequence
  std::chrono::milliseconds m_now{0};
  uint64_t m_sequence = 0;
  std::map<Key, Timer> m_timers;
  std::map<uint64_t, Key> m_keys;  // timer id -> current key
};

// Installs a fake as the process clock for the life of the object.
class ScopedFakeClock : public FakeClock {
 public:
  ScopedFakeClock() { Clock::setInstance(this); }
  ~ScopedFakeClock() override { Clock::setInstance(nullptr); }
};

}  // namespace orvel::testing
