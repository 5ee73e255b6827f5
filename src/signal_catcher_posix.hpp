#pragma once

#include <poll.h>

#include <array>
#include <bitset>
#include <csignal>

#include "system_extras_posix.hpp"
#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// The signals whose default action ends the process on every POSIX system,
// other than those that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP), which are left to their
// default action. The ones only some systems have are added to these
// (system_extras_posix.hpp). SIGPOLL is SIGIO on Linux; where it has no
// such name, SIGIO is ignored by default.
inline constexpr std::array posix_ending_signals{
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,
    SIGUSR2, SIGPIPE, SIGXFSZ, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
};

// Calls act with each signal the wait catches: the ending ones, the stop
// request from outside, and the resumption after any stop.
template <typename Act>
void for_each_caught_signal(Act act) noexcept {
  for (const int signal : posix_ending_signals) {
    act(signal);
  }
  for_each_extra_ending_signal(act);
  act(SIGTSTP);
  act(SIGCONT);
}

using Signals = std::bitset<NSIG>;

// The ending signals among some caught ones.
inline Signals ending_among(Signals signals) noexcept {
  return signals.reset(SIGTSTP).reset(SIGCONT);
}

// Catches the caught signals for as long as it lives, each handler only
// noting its signal; it saves the dispositions in force and puts them back
// when it goes.
// Signals ignored when it began stay ignored: a program started with SIGHUP
// ignored (nohup) keeps ignoring it. As the kernel does with the signals it
// has not delivered yet, a stop request (SIGTSTP) and a resumption (SIGCONT)
// cancel each other: of the two, only the one that came last is noted.
class SignalCatcher {
 public:
  explicit SignalCatcher(const TerminalCalls& calls) noexcept;
  ~SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;
  SignalCatcher(SignalCatcher&&) = delete;
  SignalCatcher& operator=(SignalCatcher&&) = delete;

  // Whether every signal to catch that was not ignored has its handler.
  // When not, a signal may end the process with nothing to give the
  // terminal its settings back.
  [[nodiscard]] bool catches_all() const noexcept { return catches_all_; }

  // The signals noted since the last look; they are forgotten here.
  [[nodiscard]] static Signals take_arrived() noexcept;

  // Sleeps until the terminal has input or a caught signal arrives. The
  // caught signals are held back from before the look at what arrived until
  // the sleep has begun, so none can come in between and go unseen until a
  // key is pressed. Returns wait_until_ready's result, or 0 when a signal
  // was there.
  int sleep_until_ready(pollfd& terminal) const noexcept;

  // Sleeps a moment, or less if a caught signal arrives, watching no
  // descriptor: for when nothing can watch the terminal.
  void pause() const noexcept;

  // Stops the process as SIGTSTP would have without the catcher, and
  // returns once it is continued; it does not stop if a resumption or an
  // ending signal is noted since the stop request was taken.
  void stop_process() const noexcept;

 private:
  // Puts the noting handler in place; false if the system refused it.
  [[nodiscard]] bool catch_signal(int signal) const noexcept;

  const TerminalCalls* calls_;
  // The handlers run on an alternate stack of the catcher's own, put in
  // place of the saved one while it lives.
  stack_t saved_stack_{};
  bool stack_replaced_ = false;
  // The dispositions in force when the catcher began, by signal number.
  std::array<struct sigaction, NSIG> saved_actions_{};
  sigset_t caught_set_{};
  bool catches_all_ = true;
  // The signal mask in force when the catcher began: each sleep has it,
  // and it is put back after each.
  sigset_t saved_mask_{};
};

}  // namespace interesse::platform
