#include "signal_catcher_posix.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

namespace interesse::platform {

namespace {

// The ending signals and resumptions that arrived and are not dealt with
// yet, one flag each. A signal handler can reach nothing but static
// storage, so this is the state the wait keeps there, with the calls the
// handlers make and the stack they run on below. The flags are word-sized:
// RISC-V has no lock-free atomic byte, and only a lock-free atomic may be
// touched in a signal handler.
using ArrivedFlag = std::atomic<int>;
std::array<ArrivedFlag, NSIG> arrived_signals{};
static_assert(ArrivedFlag::is_always_lock_free, "safe to touch in a signal handler");

// The catcher's system calls (the real ones, or a test's stand-ins), and
// the process's own id, for the handlers.
std::atomic<const TerminalCalls*> handler_calls{nullptr};
static_assert(std::atomic<const TerminalCalls*>::is_always_lock_free,
              "safe to touch in a signal handler");
std::atomic<pid_t> own_process{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "safe to touch in a signal handler");

ArrivedFlag& arrived_flag(int signal) noexcept {
  return arrived_signals[static_cast<std::size_t>(signal)];
}

bool is_stop_request(int signal) noexcept {
  return std::find(stop_requests.begin(), stop_requests.end(), signal) != stop_requests.end();
}

bool is_ending(int signal) noexcept { return !is_stop_request(signal) && signal != SIGCONT; }

Signals only(int signal) noexcept { return Signals().set(static_cast<std::size_t>(signal)); }

// A stop request's life.
//
// The stop must wait in the kernel, held back, from the moment it is sent
// until the wait has given the terminal back and lets it in: there a
// SIGCONT sent at any moment drops it, as the kernel drops a stop it has
// not delivered yet, and the process does not stop after its resumption.
//
// 1. It arrives. Asleep, where the system can watch held-back signals
//    (signalfd), the wait holds every stop request back: the request stays
//    in the kernel, and the watch wakes the wait. Awake, it holds back
//    SIGTSTP, which no call of the wait makes the terminal send, and every
//    request already waiting. SIGTTIN and SIGTTOU it must let in while
//    awake: a read or a change of the settings from the background meets
//    them, and the terminal would let a held-back SIGTTOU through and fail
//    a read that meets a held-back SIGTTIN. Where nothing can watch held-back
//    signals, the sleep lets every request in too.
// 2. Let in, its handler (hold_the_stop) sends the same stop again at once,
//    held back, and returns with it held: from then on it waits in the
//    kernel as in 1. A SIGCONT held back by the handler came after the
//    kernel took the request for it, and cancels it: the handler drops the
//    request instead. A SIGCONT that comes between the handler's look and
//    its kill is dropped by that kill: the one gap left, two system calls
//    wide, and only for a request let in.
// 3. The wait looks (SignalCatcher::look) and finds the request waiting:
//    it gives the terminal back, then lets the stop in at its default
//    action (SignalCatcher::stop_process). The process stops, unless a
//    SIGCONT dropped the stop meanwhile; continued, the handler is back and
//    the request held back as before.
// 4. A request still waiting when the wait ends, as when it came with the
//    key, is let in last (let_what_arrived_act), after any ending signal.
void hold_the_stop(int signal, ucontext_t& interrupted) noexcept {
  const TerminalCalls& calls = *handler_calls.load();
  const pid_t self = own_process.load();
  sigset_t pending;
  if (calls.sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
    return;
  }
  static_cast<void>(calls.kill(self, signal));
  sigaddset(&interrupted.uc_sigmask, signal);
}

// The handlers do not interrupt one another: each holds back the caught
// signals.
void note_signal(int signal, siginfo_t* /*info*/, void* context) {
  const int interrupted_errno = errno;
  if (is_stop_request(signal)) {
    hold_the_stop(signal, *static_cast<ucontext_t*>(context));
  } else {
    arrived_flag(signal).store(1);
  }
  errno = interrupted_errno;
}

// The stack the handlers run on. A handler's frame goes below whatever the
// interrupted code uses: with a small RLIMIT_STACK there may be no room
// left for it, and the kernel ends the process by SIGSEGV, with the
// terminal raw. Static, as the flags are, and it costs no memory until a
// signal comes. The size is well above what any processor's signal frame
// takes (a few KiB with the widest vector registers); the handlers
// themselves only store a flag and send a stop.
constexpr std::size_t alternate_stack_size = std::size_t{64} * 1024;
alignas(16) std::array<std::byte, alternate_stack_size> alternate_stack{};

// Where nothing can watch the kept numbers, how often the sleep wakes to
// look whether one waits.
constexpr timespec kept_signals_look{0, 20'000'000};

bool any_signal_noted() noexcept {
  return std::any_of(arrived_signals.begin(), arrived_signals.end(),
                     [](const ArrivedFlag& arrived) { return arrived.load() != 0; });
}

bool ending_signal_noted() noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (is_ending(signal) && arrived_flag(signal).load() != 0) {
      return true;
    }
  }
  return false;
}

bool is_ignored(const struct sigaction& action) noexcept {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

Signals take_noted() noexcept {
  Signals noted;
  for (std::size_t signal = 0; signal < arrived_signals.size(); ++signal) {
    if (arrived_signals[signal].exchange(0) != 0) {
      noted.set(signal);
    }
  }
  return noted;
}

}  // namespace

SignalCatcher::SignalCatcher(const TerminalCalls& calls) noexcept
    : calls_(&calls), saved_actions_(new (std::nothrow) std::array<struct sigaction, NSIG>{}) {
  static_cast<void>(take_noted());
  handler_calls.store(&calls);
  own_process.store(calls.getpid());
  sigset_t mask;
  sigemptyset(&mask);
  static_cast<void>(calls.sigprocmask(SIG_SETMASK, nullptr, &mask));
  saved_mask_ = as_signals(mask);
  if (!saved_actions_) {
    catches_all_ = false;
    return;
  }
  stack_t alternate{};
  alternate.ss_sp = alternate_stack.data();
  alternate.ss_size = alternate_stack.size();
  stack_replaced_ = calls.sigaltstack(&alternate, &saved_stack_) == 0;
  for_each_caught_signal([this](int signal) {
    struct sigaction& saved = (*saved_actions_)[static_cast<std::size_t>(signal)];
    if (calls_->sigaction(signal, nullptr, &saved) != 0) {
      // With the stack all but used up, the system cannot write the
      // disposition into the C library's buffer below it (EFAULT).
      catches_all_ = false;
    } else if (!is_ignored(saved)) {
      caught_.set(static_cast<std::size_t>(signal));
    }
  });
  for (const int signal : stop_requests) {
    stops_.set(static_cast<std::size_t>(signal), caught_.test(static_cast<std::size_t>(signal)));
  }
  stops_ &= ~saved_mask_;
  // The C library tells neither whether a kept number is ignored nor lets
  // it be caught: each is held back, and acts once the terminal is back.
  for_each_signal_the_c_library_keeps(
      [this](int signal) { kept_.set(static_cast<std::size_t>(signal)); });
  kept_ &= ~saved_mask_;
  // Held back before their handlers go in, so that none is let in to one
  // but where the stop request's life says.
  put_the_mask_back();
  // Each handler holds back all the caught signals: the set is whole before
  // the first goes in.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught_.test(static_cast<std::size_t>(signal)) && !catch_signal(signal)) {
      catches_all_ = false;
    }
  }
  if (catches_all_ && (stops_ | kept_).any()) {
    watch_ = calls.open_signal_watch(as_sigset(stops_ | kept_));
  }
  // musl lets in the numbers it keeps the first time a handler goes in:
  // held back again now that all are in.
  put_the_mask_back();
}

SignalCatcher::~SignalCatcher() {
  if (watch_ >= 0) {
    static_cast<void>(calls_->close(watch_));
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught_.test(static_cast<std::size_t>(signal))) {
      static_cast<void>(
          calls_->sigaction(signal, &(*saved_actions_)[static_cast<std::size_t>(signal)], nullptr));
    }
  }
  if (stack_replaced_) {
    static_cast<void>(calls_->sigaltstack(&saved_stack_, nullptr));
  }
  let_what_arrived_act();
}

Arrivals SignalCatcher::look() const noexcept {
  const Signals waiting = waiting_in_the_kernel();
  return {.ending = ending_signal_noted() || (waiting & kept_).any(),
          .stop_requests = waiting & stops_,
          .resumed = arrived_flag(SIGCONT).exchange(0) != 0};
}

bool SignalCatcher::stop_request_waits() const noexcept {
  return (waiting_in_the_kernel() & stops_).any();
}

int SignalCatcher::sleep(pollfd* terminal, const timespec* time_limit) const noexcept {
  set_mask(SIG_BLOCK, caught_);
  int ready = 0;
  if (!anything_arrived()) {
    std::array<pollfd, 2> watched{};
    nfds_t count = 0;
    if (terminal != nullptr) {
      watched[count++] = *terminal;
    }
    if (watch_ >= 0) {
      watched[count++] = {watch_, POLLIN, 0};
    }
    const bool sees_kept_arrive = watch_ >= 0 || kept_.none();
    const timespec* limit =
        sees_kept_arrive || time_limit != nullptr ? time_limit : &kept_signals_look;
    // Where the watch cannot see them, the stop requests are let in.
    const sigset_t sleep_mask = as_sigset(saved_mask_ | kept_ | (watch_ >= 0 ? stops_ : Signals()));
    ready = calls_->wait_until_ready(watched.data(), count, limit, &sleep_mask);
    if (terminal != nullptr) {
      terminal->revents = watched[0].revents;
      if (ready > 0 && terminal->revents == 0) {
        ready = 0;  // only the watch: a signal waits
      }
    }
  }
  const int error = errno;
  put_the_mask_back();
  errno = error;
  return ready;
}

int SignalCatcher::wait_with_signals_held(pollfd* terminal,
                                          const timespec* time_limit) const noexcept {
  const sigset_t held = as_sigset(saved_mask_ | kept_ | caught_);
  return calls_->wait_until_ready(terminal, terminal == nullptr ? 0 : 1, time_limit, &held);
}

void SignalCatcher::stop_process(const Signals& requests) const noexcept {
  for (const int signal : stop_requests) {
    if (requests.test(static_cast<std::size_t>(signal))) {
      set_default_action(signal);
    }
  }
  // The first stop let in stops the process here; a SIGCONT continues it
  // and drops the others. They are held back again before their handlers
  // go back in.
  set_mask(SIG_UNBLOCK, requests);
  put_the_mask_back();
  for (const int signal : stop_requests) {
    if (requests.test(static_cast<std::size_t>(signal))) {
      static_cast<void>(catch_signal(signal));
    }
  }
}

bool SignalCatcher::catch_signal(int signal) const noexcept {
  struct sigaction noting {};
  noting.sa_sigaction = note_signal;
  noting.sa_mask = as_sigset(caught_);
  // No SA_RESTART: a signal must interrupt a tcsetattr that waits for a
  // background process to be let at the terminal, so the wait sees it.
  noting.sa_flags = SA_ONSTACK | SA_SIGINFO;
  return calls_->sigaction(signal, &noting, nullptr) == 0;
}

void SignalCatcher::set_default_action(int signal) const noexcept {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  static_cast<void>(calls_->sigaction(signal, &by_default, nullptr));
}

Signals SignalCatcher::waiting_in_the_kernel() const noexcept {
  sigset_t pending;
  sigemptyset(&pending);
  static_cast<void>(calls_->sigpending(&pending));
  return as_signals(pending);
}

bool SignalCatcher::anything_arrived() const noexcept {
  return any_signal_noted() || (waiting_in_the_kernel() & (stops_ | kept_)).any();
}

void SignalCatcher::set_mask(int how, const Signals& signals) const noexcept {
  const sigset_t set = as_sigset(signals);
  static_cast<void>(calls_->sigprocmask(how, &set, nullptr));
}

void SignalCatcher::put_the_mask_back() const noexcept {
  const Signals awake = saved_mask_ | kept_ | (stops_ & only(SIGTSTP));
  set_mask(SIG_SETMASK, awake | (waiting_in_the_kernel() & stops_));
}

void SignalCatcher::let_what_arrived_act() const noexcept {
  // Sent again while held back, the noted ones wait beside the kept ones,
  // and the kernel lets in the lowest number first.
  set_mask(SIG_BLOCK, caught_);
  const Signals noted = take_noted();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (noted.test(static_cast<std::size_t>(signal)) && is_ending(signal)) {
      static_cast<void>(calls_->kill(own_process.load(), signal));
    }
  }
  set_mask(SIG_SETMASK, saved_mask_ | stops_);
  set_mask(SIG_SETMASK, saved_mask_);
}

}  // namespace interesse::platform
