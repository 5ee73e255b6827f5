#pragma once

#include <poll.h>

#include <csignal>
#include <ctime>

// What the POSIX layer uses beyond POSIX where the system has it, and what
// stands in for it where it does not. cmake/posix_extras.cmake finds out
// which the system has.
#if !defined(INTERESSE_HAVE_PPOLL) || !defined(INTERESSE_HAVE_SIGSTKFLT) || \
    !defined(INTERESSE_HAVE_SIGPWR) || !defined(INTERESSE_HAVE_REALTIME_SIGNALS)
#error "INTERESSE_HAVE_... come from cmake/posix_extras.cmake"
#endif

namespace interesse::platform {

// Calls act with each signal that only some systems have and whose default
// action ends the process there.
template <typename Act>
void for_each_extra_ending_signal([[maybe_unused]] Act act) noexcept {
#ifdef SIGPOLL
  // SIGIO on Linux. Where the system has no such name (BSD, macOS), SIGIO
  // is ignored by default.
  act(SIGPOLL);
#endif
#if INTERESSE_HAVE_SIGSTKFLT
  act(SIGSTKFLT);
#endif
#if INTERESSE_HAVE_SIGPWR
  act(SIGPWR);
#endif
#ifdef SIGEMT
  act(SIGEMT);
#endif
#if INTERESSE_HAVE_REALTIME_SIGNALS
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    act(signal);
  }
#endif
}

// ppoll, for at most one descriptor: sleeps until the descriptor is ready
// for its events, the time limit has passed (none when time_limit is null)
// or a signal is let in, with the signal mask set to sleep_mask (if not
// null) for the sleep only, in one step, so that a signal held back until
// the call comes in during it. Without descriptors it only sleeps.
//
// Where the system has no ppoll, pselect does the same: it too sets the mask
// for the sleep in one step, and it needs no descriptor of its own, as a
// pipe written by the signal handler would. Where ppoll refuses to watch
// anything (EINVAL when RLIMIT_NOFILE is 0: it counts the descriptors
// watched against the limit), pselect stands in as well; it is bound only by
// the descriptors the process has. pselect cannot watch a descriptor from
// FD_SETSIZE on: that fails with EINVAL.
int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                     const sigset_t* sleep_mask) noexcept;

}  // namespace interesse::platform
