/*
 * Turns a signal into a Qt signal through a socket pair: the handler writes one byte into one end,
 * and a QSocketNotifier on the other end emits received() from the event loop.
 */
#include "termination_signal.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::host {
namespace {
int g_fds[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here.
  [[maybe_unused]] auto written = ::write(g_fds[0], &byte, 1);
}
}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
  // When the pair cannot be made, no handlers are installed, so both signals keep their default
  // action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
  m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] auto read = ::read(g_fds[1], &byte, 1);
    emit received();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
  // The default actions go back before the descriptors close, so a later signal no longer reaches
  // the handler.
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  for (int& fd : g_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace orvel::host
