#include "signal_catcher_posix.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>

namespace interesse::platform {

namespace {

// The caught signals that arrived and are not dealt with yet, one flag
// each. A signal handler can reach nothing but static storage, so this is
// the state the wait keeps there, with the handlers' stack below. The
// flags are word-sized: RISC-V has no lock-free atomic byte, and only a
// lock-free atomic may be touched in a signal handler.
using ArrivedFlag = std::atomic<int>;
std::array<ArrivedFlag, NSIG> arrived_signals{};
static_assert(ArrivedFlag::is_always_lock_free, "safe to touch in a signal handler");

ArrivedFlag& arrived_flag(int signal) noexcept {
  return arrived_signals[static_cast<std::size_t>(signal)];
}

// The handlers do not interrupt one another (each holds back the caught
// signals), so a stop request and a resumption are noted in the order they
// came, and the later cancels the earlier.
void note_signal(int signal) {
  arrived_flag(signal).store(1);
  if (signal == SIGTSTP) {
    arrived_flag(SIGCONT).store(0);
  } else if (signal == SIGCONT) {
    arrived_flag(SIGTSTP).store(0);
  }
}

bool is_ending(int signal) noexcept { return signal != SIGTSTP && signal != SIGCONT; }

// The stack the handlers run on. A handler's frame goes below whatever the
// interrupted code uses: with a small RLIMIT_STACK there may be no room
// left for it, and the kernel ends the process by SIGSEGV, with the
// terminal raw. Static, as the flags are, and it costs no memory until a
// signal comes. The size is well above what any processor's signal frame
// takes (a few KiB with the widest vector registers); the handlers
// themselves only store a flag.
constexpr std::size_t alternate_stack_size = std::size_t{64} * 1024;
alignas(16) std::array<std::byte, alternate_stack_size> alternate_stack{};

bool any_signal_arrived() noexcept {
  return std::any_of(arrived_signals.begin(), arrived_signals.end(),
                     [](const ArrivedFlag& arrived) { return arrived.load() != 0; });
}

bool any_ending_signal_arrived() noexcept {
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

}  // namespace

SignalCatcher::SignalCatcher(const TerminalCalls& calls) noexcept : calls_(&calls) {
  static_cast<void>(take_arrived());
  stack_t alternate{};
  alternate.ss_sp = alternate_stack.data();
  alternate.ss_size = alternate_stack.size();
  stack_replaced_ = calls.sigaltstack(&alternate, &saved_stack_) == 0;
  sigemptyset(&caught_set_);
  static_cast<void>(calls.sigprocmask(SIG_SETMASK, nullptr, &saved_mask_));
  for_each_caught_signal([this](int signal) {
    struct sigaction& saved = saved_actions_[static_cast<std::size_t>(signal)];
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
          calls_->sigaction(signal, &saved_actions_[static_cast<std::size_t>(signal)], nullptr));
    }
  }
  if (stack_replaced_) {
    static_cast<void>(calls_->sigaltstack(&saved_stack_, nullptr));
  }
}

Signals SignalCatcher::take_arrived() noexcept {
  Signals arrived;
  for (std::size_t signal = 0; signal < arrived_signals.size(); ++signal) {
    if (arrived_signals[signal].exchange(0) != 0) {
      arrived.set(signal);
    }
  }
  return arrived;
}

int SignalCatcher::sleep_until_ready(pollfd& terminal) const noexcept {
  static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &caught_set_, nullptr));
  int ready = 0;
  if (!any_signal_arrived()) {
    ready = calls_->wait_until_ready(&terminal, 1, nullptr, &saved_mask_);
  }
  const int error = errno;
  static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &saved_mask_, nullptr));
  errno = error;
  return ready;
}

void SignalCatcher::pause() const noexcept {
  static constexpr timespec moment{0, 20'000'000};
  static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &caught_set_, nullptr));
  if (!any_signal_arrived()) {
    static_cast<void>(calls_->wait_until_ready(nullptr, 0, &moment, &saved_mask_));
  }
  static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &saved_mask_, nullptr));
}

void SignalCatcher::stop_process() const noexcept {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  static_cast<void>(calls_->sigaction(SIGTSTP, &by_default, nullptr));
  // The stop is raised held back, so that a resumption can still cancel it
  // until it takes effect: one sent from now on drops it, as the kernel
  // drops a pending stop when SIGCONT comes, and one noted since the stop
  // request was taken drops it here, as does an ending signal. Only a
  // resumption sent in the few instructions before the raise, and not yet
  // delivered when the raise comes, is lost, dropped by the stop: the
  // process then stays stopped until it is continued again.
  sigset_t stop_request;
  sigemptyset(&stop_request);
  sigaddset(&stop_request, SIGTSTP);
  static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &stop_request, nullptr));
  // A stop request noted since this one was taken is the same stop.
  arrived_flag(SIGTSTP).store(0);
  static_cast<void>(calls_->raise(SIGTSTP));
  if (arrived_flag(SIGCONT).load() != 0 || any_ending_signal_arrived()) {
    static_cast<void>(calls_->raise(SIGCONT));
  }
  static_cast<void>(calls_->sigprocmask(SIG_UNBLOCK, &stop_request, nullptr));
  static_cast<void>(catch_signal(SIGTSTP));
}

bool SignalCatcher::catch_signal(int signal) const noexcept {
  struct sigaction noting {};
  noting.sa_handler = note_signal;
  noting.sa_mask = caught_set_;
  // No SA_RESTART: a signal must interrupt a tcsetattr that waits for a
  // background process to be let at the terminal, so the wait sees it.
  noting.sa_flags = SA_ONSTACK;
  return calls_->sigaction(signal, &noting, nullptr) == 0;
}

}  // namespace interesse::platform
