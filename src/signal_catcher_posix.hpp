#pragma once

#include <poll.h>

#include <array>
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

// What has arrived for the wait to act on.
struct Arrivals {
  // A signal that ends the process: it acts when the catcher goes, once the
  // terminal has its settings back.
  bool ending = false;
  // The stop requests waiting in the kernel until the wait lets them in.
  Signals stop_requests;
  // The process was continued since the last look.
  bool resumed = false;
};

// Catches the signals the wait must act on, for as long as it lives; it
// saves the dispositions and the signal mask in force and puts them back
// when it goes. Signals ignored or held back when it began stay so: a
// program started with SIGHUP ignored (nohup) keeps ignoring it.
//
// An ending signal's handler only notes it. The numbers the C library keeps
// for itself, which it cannot catch, it holds back for as long as it lives
// and watches where the system lets it (open_signal_watch). A stop request
// waits in the kernel, held back, until the wait has given the terminal
// back and lets it in (stop_process): its life is told in
// signal_catcher_posix.cpp.
//
// When it goes, what arrived acts as it would have without the catcher:
// the ending signals first (of several, the lowest number), then a stop
// request still waiting.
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

  // What has arrived. The resumption is forgotten here; an ending signal
  // and a stop request stay until they act.
  [[nodiscard]] Arrivals look() const noexcept;

  // Whether a stop request waits, held back.
  [[nodiscard]] bool stop_request_waits() const noexcept;

  // Sleeps until the terminal has input (watched when given), the time
  // limit has passed (none when null) or a signal arrives. The caught
  // signals are held back from before the look at what arrived until the
  // sleep has begun, so none can come in between and go unseen until a key
  // is pressed. Returns wait_until_ready's result for the terminal, or 0
  // when a signal was there.
  int sleep(pollfd* terminal, const timespec* time_limit) const noexcept;

  // Waits until the terminal has input (watched when given) or the time
  // limit has passed, with every signal the wait acts on held back: what
  // arrives meanwhile acts once the wait is over.
  int wait_with_signals_held(pollfd* terminal, const timespec* time_limit) const noexcept;

  // Lets in the stop requests, at their default action: the process stops
  // unless a SIGCONT has dropped them meanwhile, and this returns once it
  // is continued.
  void stop_process(const Signals& requests) const noexcept;

 private:
  // Puts the noting handler in place; false if the system refused it.
  [[nodiscard]] bool catch_signal(int signal) const noexcept;
  void set_default_action(int signal) const noexcept;
  [[nodiscard]] Signals waiting_in_the_kernel() const noexcept;
  [[nodiscard]] bool anything_arrived() const noexcept;
  void set_mask(int how, const Signals& signals) const noexcept;
  // The mask while the wait is awake: see the stop request's life.
  void put_the_mask_back() const noexcept;
  // The ending signals noted, sent again once the dispositions are back,
  // then what waits in the kernel let in.
  void let_what_arrived_act() const noexcept;

  const TerminalCalls* calls_;
  // The handlers run on an alternate stack of the catcher's own, put in
  // place of the saved one while it lives.
  stack_t saved_stack_{};
  bool stack_replaced_ = false;
  // The dispositions in force when the catcher began, by signal number:
  // some 10 KB, kept off the stack, whose room the wait needs once the
  // terminal is raw.
  std::unique_ptr<std::array<struct sigaction, NSIG>> saved_actions_;
  bool catches_all_ = true;
  // The signal mask in force when the catcher began.
  Signals saved_mask_;
  // The signals with the catcher's handler.
  Signals caught_;
  // The stop requests among them that were not held back before.
  Signals stops_;
  // The numbers the C library keeps, held back while the catcher lives.
  Signals kept_;
  // Readable while a stop request or a kept number waits; -1 where there is
  // none, and the sleep then lets the stop requests in to their handlers
  // and looks at the kept numbers every moment.
  int watch_ = -1;
};

}  // namespace interesse::platform
