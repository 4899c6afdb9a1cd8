#pragma once

#include <string>

namespace orvel::links {

// The lock that makes one start of this user the first instance: an
// exclusive flock on a file in the private instance folder, held until this
// object goes or the process ends. A crashed instance releases it with its
// process, so a stale socket never blocks the next start.
//
// Thread: any, one owner. Not copyable.
class InstanceLock {
 public:
  enum class State {
    Acquired,       // this process is the first instance
    HeldElsewhere,  // another process holds the lock: an instance runs
    Unavailable,    // the lock file cannot be used: run without protection
  };

  explicit InstanceLock(const std::string& path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return m_state; }

 private:
  int m_fd = -1;
  State m_state = State::Unavailable;
};

}  // namespace orvel::links
