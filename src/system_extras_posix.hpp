#pragma once

#include <poll.h>

#include <bitset>
#include <csignal>
#include <ctime>

// What the POSIX layer uses beyond POSIX where the system has it, and what
// stands in for it where it does not. cmake/posix_extras.cmake finds out
// which the system has.
#if !defined(INTERESSE_HAVE_PPOLL) || !defined(INTERESSE_HAVE_SIGNALFD) ||   \
    !defined(INTERESSE_HAVE_SIGSTKFLT) || !defined(INTERESSE_HAVE_SIGPWR) || \
    !defined(INTERESSE_HAVE_REALTIME_SIGNALS)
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

// Calls act with each signal that the C library keeps for itself and whose
// default action ends the process. Linux's real-time signals start at 32 on
// every processor; the C library starts its SIGRTMIN after the ones it keeps
// (glibc's at 34, musl's at 35) and refuses a handler for them. Only
// signalfd lets the wait see one of them arrive (see the catcher).
template <typename Act>
void for_each_signal_the_c_library_keeps([[maybe_unused]] Act act) noexcept {
#if INTERESSE_HAVE_SIGNALFD && INTERESSE_HAVE_REALTIME_SIGNALS
  constexpr int first_real_time_signal = 32;
  for (int signal = first_real_time_signal; signal < SIGRTMIN; ++signal) {
    act(signal);
  }
#endif
}

// sigaddset for every signal number the system has. The C library's own
// refuses the numbers it keeps for itself.
void add_signal(sigset_t& set, int signal) noexcept;

// A set of signals by number, and the same as a sigset_t, both ways, for
// every number the system has.
using Signals = std::bitset<NSIG>;
[[nodiscard]] sigset_t as_sigset(const Signals& signals) noexcept;
[[nodiscard]] Signals as_signals(const sigset_t& set) noexcept;

// sigprocmask for every signal the system has: glibc's leaves out of the
// set the numbers it keeps for itself, so that nothing holds them back.
int change_signal_mask(int how, const sigset_t* set, sigset_t* old_set) noexcept;

// A descriptor that is readable while one of the signals is waiting in the
// kernel, held back (signalfd, non-blocking, closed on exec); -1 where the
// system has none (ENOSYS) or no descriptor is left. It is only watched,
// never read, so that what waits there stays in the kernel.
int open_signal_watch(const sigset_t& signals) noexcept;

// ppoll: sleeps until a descriptor is ready for its events, the time limit
// has passed (none when time_limit is null) or a signal is let in, with the
// signal mask set to sleep_mask (if not null) for the sleep only, in one
// step, so that a signal held back until the call comes in during it.
// Without descriptors it only sleeps.
//
// Where the system has no ppoll, pselect does the same: it too sets the mask
// for the sleep in one step, and it needs no descriptor of its own, as a
// pipe written by the signal handler would. Where ppoll refuses to watch
// anything (EINVAL when RLIMIT_NOFILE is below the number of descriptors
// watched: it counts them against the limit), pselect stands in as well; it
// is bound only by the descriptors the process has. pselect cannot watch a
// descriptor from FD_SETSIZE on: that fails with EINVAL.
int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                     const sigset_t* sleep_mask) noexcept;

}  // namespace interesse::platform
