/*
 * Runs timers in simulated time. Pending timers sit in a map keyed by (due time, start sequence),
 * so begin() is always the next to fire, and ties go to the earlier start. m_keys maps each timer
 * id to its current key, which lets FakeTimerHandle cancel a timer or report it active after it
 * has been rescheduled. advance() fires due timers one at a time, setting now() to each due time.
 */
#include "fake_clock.h"

namespace orvel::testing {

class FakeTimerHandle : public TimerHandle {
 public:
  FakeTimerHandle(FakeClock* clock, uint64_t id) : m_clock(clock), m_id(id) {}
  // Destroying the handle cancels its timer.
  ~FakeTimerHandle() override { cancel(); }
  void cancel() override {
    auto it = m_clock->m_keys.find(m_id);
    // An id not in m_keys has already fired as a one-shot or been cancelled, so there is nothing
    // to remove.
    if (it == m_clock->m_keys.end()) return;
    m_clock->m_timers.erase(it->second);
    m_clock->m_keys.erase(it);
  }
  bool isActive() const override { return m_clock->m_keys.count(m_id) != 0; }

 private:
  FakeClock* m_clock;
  uint64_t m_id;
};

std::unique_ptr<TimerHandle> FakeClock::start(std::chrono::milliseconds delay,
                                              std::function<void()> callback, bool repeating) {
  const uint64_t id = ++m_sequence;
  const Key key{m_now + delay, id};
  m_timers.emplace(key, Timer{delay, repeating, std::make_shared<std::function<void()>>(std::move(callback))});
  m_keys.emplace(id, key);
  return std::make_unique<FakeTimerHandle>(this, id);
}

void FakeClock::advance(std::chrono::milliseconds by) {
  const auto target = m_now + by;
  // begin() is read again on every pass, so timers started or cancelled by a callback are
  // respected. For example, a 4 ms repeating timer started at 0 fires at 4 and 8 during
  // advance(10ms); its next run stays at 12.
  while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
    auto node = m_timers.extract(m_timers.begin());
    const Key key = node.key();
    Timer timer = std::move(node.mapped());
    const uint64_t id = key.second;
    m_now = key.first;
    // A repeating timer with a zero period would always be due again at m_now, so it runs once.
    if (timer.repeating && timer.period.count() > 0) {
      const Key next{m_now + timer.period, id};
      // Rescheduling happens before the callback, so a cancel() inside the callback finds and
      // removes the new entry.
      m_timers.emplace(next, timer);
      m_keys[id] = next;
    } else {
      m_keys.erase(id);
    }
    // The shared_ptr copy keeps the function alive even if the callback cancels its own timer and
    // erases its map entry.
    auto callback = timer.callback;
    (*callback)();
  }
  m_now = target;
}

}  // namespace orvel::testing
