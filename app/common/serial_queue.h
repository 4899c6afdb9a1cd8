#pragma once

#include <deque>
#include <utility>

#include <qcoro/qcorotask.h>

#include "common/promise.h"

namespace orvel {

// Runs asynchronous operations one after another: an operation starts only
// when the one before it has finished, in order of arrival. Hold a Turn for
// the whole operation:
//
//   auto turn = co_await queue.take();
//   ... read, change, store ...
//
// Thread: UI thread. The queue must outlive every turn taken from it.
class SerialQueue {
 public:
  class Turn {
   public:
    explicit Turn(SerialQueue* queue) : m_queue(queue) {}
    Turn(Turn&& other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (m_queue) m_queue->release();
    }

   private:
    SerialQueue* m_queue;
  };

  QCoro::Task<Turn> take() {
    if (m_busy) {
      Promise<void> waiting;
      m_waiting.push_back(waiting);
      co_await waiting.future();  // the turn is handed over still busy
    }
    m_busy = true;
    co_return Turn(this);
  }

  bool busy() const { return m_busy; }

 private:
  void release() {
    if (m_waiting.empty()) {
      m_busy = false;
      return;
    }
    auto next = m_waiting.front();
    m_waiting.pop_front();
    next.resolve();
  }

  bool m_busy = false;
  std::deque<Promise<void>> m_waiting;
};

}  // namespace orvel
