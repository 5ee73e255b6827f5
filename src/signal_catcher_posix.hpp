#pragma once

#include <poll.h>

#include <array>
#include <bitset>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <memory>

#include "system_extras_posix.hpp"
#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// The signals whose default action ends the process on every POSIX system,
// other than those that report a fault of the program itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP), which are left to their
// default action. The ones only some systems have are added to these
// (system_extras_posix.hpp).
inline constexpr std::array posix_ending_signals{SIGHUP,  SIGINT,    SIGQUIT, SIGTERM,
                                                 SIGALRM, SIGUSR1,   SIGUSR2, SIGPIPE,
                                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGXCPU};

// The stop requests: SIGTSTP (the suspend key, or kill), and SIGTTIN and
// SIGTTOU, which the terminal sends to a job that reads it or changes its
// settings from the background, and which kill can send at any time.
inline constexpr std::array stop_requests{SIGTSTP, SIGTTIN, SIGTTOU};

// Calls act with each signal the wait catches: the ending ones, the stop
// requests, and the resumption after any stop.
template <typename Act>
void for_each_caught_signal(Act act) noexcept {
  for (const int signal : posix_ending_signals) {
    act(signal);
  }
  for_each_extra_ending_signal(act);
  for (const int signal : stop_requests) {
    act(signal);
  }
  act(SIGCONT);
}

using Signals = std::bitset<NSIG>;

// The stop requests among some signals.
inline Signals stop_requests_among(const Signals& signals) noexcept {
  Signals stops;
  for (const int signal : stop_requests) {
    stops.set(static_cast<std::size_t>(signal), signals.test(static_cast<std::size_t>(signal)));
  }
  return stops;
}

// Catches the caught signals for as long as it lives, each handler only
// noting its signal; it saves the dispositions in force and puts them back
// when it goes. Signals ignored when it began stay ignored: a program
// started with SIGHUP ignored (nohup) keeps ignoring it.
//
// A stop request's handler also sends the stop again, held back until the
// wait lets it in (stop_process): from the moment the request is noted the
// stop waits in the kernel, which drops it when a SIGCONT comes, whether or
// not the wait has seen that SIGCONT yet. As the kernel does, a stop
// request and a resumption cancel each other: of the two, only the one
// that came last is noted.
//
// When it goes it puts the dispositions and the signal stack back, sends
// again the ending signals noted, and puts the signal mask back: whatever
// was noted or held back then acts as it would have without the catcher.
// An ending signal wins over a stop request that came with it: it is sent
// while the stop is still held back, and a signal a process sends itself
// that it does not hold back acts before kill returns.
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

  // Whether an ending signal has been noted. It stays noted: it acts when
  // the catcher goes, once the terminal has its settings back.
  [[nodiscard]] static bool ending_signal_noted() noexcept;

  // The stop requests and resumptions noted since the last look; they are
  // forgotten here.
  [[nodiscard]] static Signals take_job_control_signals() noexcept;

  // Sleeps until the terminal has input (watched when given), the time
  // limit has passed (none when null) or a caught signal arrives. The caught
  // signals are held back from before the look at what arrived until the
  // sleep has begun, so none can come in between and go unseen until a key
  // is pressed. Returns wait_until_ready's result, or 0 when a signal was
  // there.
  int sleep(pollfd* terminal, const timespec* time_limit) const noexcept;

  // Lets in the stops held back since these requests were noted, at their
  // default action: the process stops unless a SIGCONT has dropped them
  // meanwhile, and this returns once it is continued.
  void stop_process(const Signals& requests) const noexcept;

 private:
  // Puts the noting handler in place; false if the system refused it.
  [[nodiscard]] bool catch_signal(int signal) const noexcept;
  void set_default_action(int signal) const noexcept;
  // Sends again each ending signal noted and not acted on, once the
  // dispositions are back, so that it acts with its own.
  void send_the_ending_signals_noted_again() const noexcept;
  // The mask from before the catcher, with the stops its handlers hold back
  // still held: the mask outside the sleep.
  void put_the_mask_back() const noexcept;

  const TerminalCalls* calls_;
  // The handlers run on an alternate stack of the catcher's own, put in
  // place of the saved one while it lives.
  stack_t saved_stack_{};
  bool stack_replaced_ = false;
  // The dispositions in force when the catcher began, by signal number:
  // some 10 KB, kept off the stack, whose room the wait needs once the
  // terminal is raw.
  std::unique_ptr<std::array<struct sigaction, NSIG>> saved_actions_;
  sigset_t caught_set_{};
  bool catches_all_ = true;
  // The signal mask in force when the catcher began: each sleep has it.
  sigset_t saved_mask_{};
};

}  // namespace interesse::platform
