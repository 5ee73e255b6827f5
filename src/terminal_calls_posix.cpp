#include "terminal_calls_posix.hpp"

#include <fcntl.h>

#include <cstdlib>

#include "system_extras_posix.hpp"

namespace interesse::platform {

namespace {

int open_controlling_terminal() {
  // Non-blocking: the wait sleeps in wait_until_ready, where signals can reach it, and
  // a read finds only what is there. If standard input or output is closed
  // the terminal takes its descriptor number; nothing uses those during the
  // wait, and it is closed again before the program goes on.
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);  // NOLINT(*-vararg)
}

int status_flags(int fd) { return ::fcntl(fd, F_GETFL); }  // NOLINT(*-vararg)

// Only a master side has a name for its other side. ptsname's buffer is
// shared between threads; the program has one.
bool is_pty_master(int fd) {
  return ::ptsname(fd) != nullptr;  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

const TerminalCalls terminal_calls{open_controlling_terminal,
                                   ::close,
                                   status_flags,
                                   ::tcgetpgrp,
                                   is_pty_master,
                                   ::getpgrp,
                                   ::tcgetattr,
                                   ::tcsetattr,
                                   ::tcflush,
                                   wait_until_ready,
                                   ::clock_gettime,
                                   ::read,
                                   ::sigaction,
                                   change_signal_mask,
                                   open_signal_watch,
                                   ::sigpending,
                                   ::sigaltstack,
                                   ::getpid,
                                   ::kill};

}  // namespace interesse::platform
