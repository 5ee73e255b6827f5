#include "signal_catcher_posix.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

namespace interesse::platform {

namespace {

// The caught signals that arrived and are not dealt with yet, one flag
// each. A signal handler can reach nothing but static storage, so this is
// the state the wait keeps there, with the calls the handlers make and the
// stack they run on below. The flags are word-sized: RISC-V has no
// lock-free atomic byte, and only a lock-free atomic may be touched in a
// signal handler.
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

// Sends the stop request again at once, held back: the request is held
// back while its handler runs, and the handler returns with it held (the
// mask it returns to is in its context). The stop then waits in the kernel,
// which drops it if a SIGCONT comes, until the wait has given the terminal
// back and lets it in. A SIGCONT already held back came after the kernel
// took the request for this handler: it cancels the request, which is
// dropped here, since the stop sent would drop that SIGCONT. One that comes
// between that look and the kill is dropped all the same: nothing else lies
// between the two.
void hold_the_stop(int signal, ucontext_t& interrupted) noexcept {
  const TerminalCalls& calls = *handler_calls.load();
  const pid_t self = own_process.load();
  sigset_t pending;
  if (calls.sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
    arrived_flag(signal).store(0);
    return;
  }
  static_cast<void>(calls.kill(self, signal));
  sigaddset(&interrupted.uc_sigmask, signal);
}

// The handlers do not interrupt one another (each holds back the caught
// signals), so a stop request and a resumption are noted in the order they
// came, and the later cancels the earlier.
void note_signal(int signal, siginfo_t* /*info*/, void* context) {
  const int interrupted_errno = errno;
  arrived_flag(signal).store(1);
  if (signal == SIGCONT) {
    for (const int stop : stop_requests) {
      arrived_flag(stop).store(0);
    }
  } else if (is_stop_request(signal)) {
    arrived_flag(SIGCONT).store(0);
    hold_the_stop(signal, *static_cast<ucontext_t*>(context));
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

bool any_signal_arrived() noexcept {
  return std::any_of(arrived_signals.begin(), arrived_signals.end(),
                     [](const ArrivedFlag& arrived) { return arrived.load() != 0; });
}

bool is_ignored(const struct sigaction& action) noexcept {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

Signals take_arrived() noexcept {
  Signals arrived;
  for (std::size_t signal = 0; signal < arrived_signals.size(); ++signal) {
    if (arrived_signals[signal].exchange(0) != 0) {
      arrived.set(signal);
    }
  }
  return arrived;
}

}  // namespace

SignalCatcher::SignalCatcher(const TerminalCalls& calls) noexcept
    : calls_(&calls), saved_actions_(new (std::nothrow) std::array<struct sigaction, NSIG>{}) {
  static_cast<void>(take_arrived());
  handler_calls.store(&calls);
  own_process.store(calls.getpid());
  sigemptyset(&caught_set_);
  static_cast<void>(calls.sigprocmask(SIG_SETMASK, nullptr, &saved_mask_));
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
      sigaddset(&caught_set_, signal);
    }
  });
  // Each handler holds back all the caught signals: the set is whole before
  // the first goes in.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&caught_set_, signal) == 1 && !catch_signal(signal)) {
      catches_all_ = false;
    }
  }
}

SignalCatcher::~SignalCatcher() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&caught_set_, signal) == 1) {
      static_cast<void>(
          calls_->sigaction(signal, &(*saved_actions_)[static_cast<std::size_t>(signal)], nullptr));
    }
  }
  if (stack_replaced_) {
    static_cast<void>(calls_->sigaltstack(&saved_stack_, nullptr));
  }
  send_the_ending_signals_noted_again();
  static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &saved_mask_, nullptr));
}

bool SignalCatcher::ending_signal_noted() noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (is_ending(signal) && arrived_flag(signal).load() != 0) {
      return true;
    }
  }
  return false;
}

void SignalCatcher::send_the_ending_signals_noted_again() const noexcept {
  const Signals noted = take_arrived();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (noted.test(static_cast<std::size_t>(signal)) && is_ending(signal)) {
      static_cast<void>(calls_->kill(own_process.load(), signal));
    }
  }
}

Signals SignalCatcher::take_job_control_signals() noexcept {
  Signals taken;
  for (const int signal : stop_requests) {
    taken.set(static_cast<std::size_t>(signal), arrived_flag(signal).exchange(0) != 0);
  }
  taken.set(SIGCONT, arrived_flag(SIGCONT).exchange(0) != 0);
  return taken;
}

int SignalCatcher::sleep(pollfd* terminal, const timespec* time_limit) const noexcept {
  static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &caught_set_, nullptr));
  int ready = 0;
  if (!any_signal_arrived()) {
    ready =
        calls_->wait_until_ready(terminal, terminal == nullptr ? 0 : 1, time_limit, &saved_mask_);
  }
  const int error = errno;
  put_the_mask_back();
  errno = error;
  return ready;
}

void SignalCatcher::stop_process(const Signals& requests) const noexcept {
  sigset_t held_stops;
  sigemptyset(&held_stops);
  for (const int signal : stop_requests) {
    if (requests.test(static_cast<std::size_t>(signal))) {
      set_default_action(signal);
      sigaddset(&held_stops, signal);
    }
  }
  // The first stop let in stops the process here; a SIGCONT continues it
  // and drops the others.
  static_cast<void>(calls_->sigprocmask(SIG_UNBLOCK, &held_stops, nullptr));
  for (const int signal : stop_requests) {
    if (requests.test(static_cast<std::size_t>(signal))) {
      static_cast<void>(catch_signal(signal));
    }
  }
}

bool SignalCatcher::catch_signal(int signal) const noexcept {
  struct sigaction noting {};
  noting.sa_sigaction = note_signal;
  noting.sa_mask = caught_set_;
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

void SignalCatcher::put_the_mask_back() const noexcept {
  sigset_t outside_the_sleep = saved_mask_;
  for (const int signal : stop_requests) {
    if (arrived_flag(signal).load() != 0) {
      sigaddset(&outside_the_sleep, signal);
    }
  }
  static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &outside_the_sleep, nullptr));
}

}  // namespace interesse::platform
