/*
 * Opens the lock file, refusing a symbolic link, and tries an exclusive flock that never waits.
 * Only an acquired lock keeps its descriptor; any failure closes it and records why.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::links {

InstanceLock::InstanceLock(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return;
  if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_state = State::Acquired;
    return;
  }
  m_state = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
  ::close(m_fd);
  m_fd = -1;
}

InstanceLock::~InstanceLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace orvel::links
