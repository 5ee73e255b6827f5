#include "terminal_calls_posix.hpp"

#include <fcntl.h>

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

}  // namespace

const TerminalCalls terminal_calls{open_controlling_terminal,
                                   ::close,
                                   status_flags,
                                   ::tcgetpgrp,
                                   ::getpgrp,
                                   ::tcgetattr,
                                   ::tcsetattr,
                                   ::tcflush,
                                   wait_until_ready,
                                   ::read,
                                   ::sigaction,
                                   ::sigprocmask,
                                   ::sigpending,
                                   ::sigaltstack,
                                   ::getpid,
                                   ::kill};

}  // namespace interesse::platform
