#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <ctime>

namespace interesse::platform {

// The system calls the key wait makes at the terminal, as a table so that
// tests can interrupt them, deliver signals in the middle of the wait and
// hang the terminal up. Standard input and output's are its twin,
// StandardIoCalls (standard_io_posix.hpp).
struct TerminalCalls {
  // The controlling terminal, opened for reading without blocking; -1 when
  // it cannot be opened, with errno saying why (ENXIO: the process has no
  // controlling terminal).
  int (*open_terminal)();
  int (*close)(int);
  // fcntl(fd, F_GETFL): whether a descriptor was opened for reading.
  int (*status_flags)(int);
  // Whether a descriptor is our controlling terminal (tcgetpgrp fails on
  // anything else but a pseudo-terminal's master side), and whether our
  // process group is its foreground group.
  pid_t (*tcgetpgrp)(int);
  // Whether a descriptor is the master side of a pseudo-terminal, which
  // answers tcgetpgrp for its other side, whoever asks.
  bool (*is_pty_master)(int);
  pid_t (*getpgrp)();
  int (*tcgetattr)(int, termios*);
  int (*tcsetattr)(int, int, const termios*);
  int (*tcflush)(int, int);
  // ppoll's contract (wait_until_ready in system_extras_posix.hpp).
  int (*wait_until_ready)(pollfd*, nfds_t, const timespec*, const sigset_t*);
  int (*clock_gettime)(clockid_t, timespec*);
  ssize_t (*read)(int, void*, std::size_t);
  int (*sigaction)(int, const struct sigaction*, struct sigaction*);
  // sigprocmask for every signal number (change_signal_mask).
  int (*sigprocmask)(int, const sigset_t*, sigset_t*);
  // A descriptor readable while one of the signals waits in the kernel, or
  // -1 (open_signal_watch).
  int (*open_signal_watch)(const sigset_t&);
  int (*sigpending)(sigset_t*);
  int (*sigaltstack)(const stack_t*, stack_t*);
  // Signals the process sends itself: kill(getpid(), ...), not the C
  // library's raise, which holds every signal back while it sends one (a
  // SIGCONT sent meanwhile would wait, and a stop sent would drop it).
  pid_t (*getpid)();
  int (*kill)(pid_t, int);
};

// The real system calls.
extern const TerminalCalls terminal_calls;

}  // namespace interesse::platform
