// The key wait against a simulated terminal and process: its system calls
// go to a fake that scripts what happens during each sleep (input, a signal,
// an interruption, a hang-up) and logs what the wait does to the terminal.

#include "key_wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_names.hpp"
#include "key_wait_posix.hpp"

namespace interesse::platform {
namespace {

using testing_support::BoolCaseNames;
using testing_support::CaseName;
using testing_support::PrintTo;

using Log = std::vector<std::string>;

constexpr int terminal_fd = 7;
constexpr pid_t our_session = 100;
constexpr pid_t our_group = 120;
constexpr pid_t other_group = 130;

// A signal's short name, also for the real-time signals.
std::string signal_name(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : "RT" + std::to_string(signal);
}

termios cooked_settings() {
  termios mode{};
  mode.c_iflag = BRKINT | ICRNL | IXON | IUTF8;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_cflag = CS8 | CREAD;
  mode.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VEOF] = 4;
  return mode;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// What each signal does by default, written out here from the system's
// manual (signal(7)) rather than taken from the code, so that a signal left
// out of the code's lists shows.
enum class ByDefault {
  ends,           // the process ends: the wait must catch it
  ends_as_fault,  // a fault of the program itself: left to its default action
  stops,          // a stop the wait leaves to the kernel
  continues,      // a stopped process goes on; else nothing happens
  ignored,
  cannot_be_caught,
  // The build takes the system not to have it (the preset portable-posix),
  // or the C library keeps it for itself (32 and 33 on Linux) and refuses a
  // handler for it: the wait cannot catch it.
  out_of_reach,
};

std::map<int, ByDefault> signals_by_default() {
  using enum ByDefault;
  std::map<int, ByDefault> table{
      {SIGHUP, ends},
      {SIGINT, ends},
      {SIGQUIT, ends},
      {SIGILL, ends_as_fault},
      {SIGTRAP, ends_as_fault},
      {SIGABRT, ends_as_fault},
      {SIGBUS, ends_as_fault},
      {SIGFPE, ends_as_fault},
      {SIGKILL, cannot_be_caught},
      {SIGUSR1, ends},
      {SIGSEGV, ends_as_fault},
      {SIGUSR2, ends},
      {SIGPIPE, ends},
      {SIGALRM, ends},
      {SIGTERM, ends},
      {SIGCHLD, ignored},
      {SIGCONT, continues},
      {SIGSTOP, cannot_be_caught},
      {SIGTSTP, stops},
      {SIGTTIN, stops},
      {SIGTTOU, stops},
      {SIGURG, ignored},
      {SIGXCPU, ends},
      {SIGXFSZ, ends},
      {SIGVTALRM, ends},
      {SIGPROF, ends},
      {SIGWINCH, ignored},
      {SIGIO, ends},
      {SIGSYS, ends_as_fault},
#ifdef SIGSTKFLT
      {SIGSTKFLT, INTERESSE_HAVE_SIGSTKFLT ? ends : out_of_reach},
#endif
#ifdef SIGPWR
      {SIGPWR, INTERESSE_HAVE_SIGPWR ? ends : out_of_reach},
#endif
#ifdef SIGEMT
      {SIGEMT, ends},
#endif
  };
  // The kernel's real-time signals start at 32; the C library keeps the
  // first of them for itself and starts its SIGRTMIN after those.
  constexpr int first_real_time_signal = 32;
  for (int signal = first_real_time_signal; signal < SIGRTMIN; ++signal) {
    table.emplace(signal, out_of_reach);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    table.emplace(signal, INTERESSE_HAVE_REALTIME_SIGNALS ? ends : out_of_reach);
  }
  return table;
}

class FakeSystem;

// What happens during one sleep of the wait (a wait for input without time
// limit).
struct Sleep {
  enum Kind { input, signal, interrupted, hang_up, invalid } kind;
  std::string bytes;  // input
  int signal_number = 0;
  // What happens elsewhere before the sleep ends.
  std::function<void(FakeSystem&)> meanwhile;
};

Sleep typed(std::string bytes) { return {Sleep::input, std::move(bytes), 0, {}}; }
Sleep delivered(int signal) { return {Sleep::signal, "", signal, {}}; }

// A terminal and the process around the key wait.
class FakeSystem {
 public:
  FakeSystem() {
    sigemptyset(&mask_);
    sigemptyset(&held_back_);
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction by_default {};
      by_default.sa_handler = SIG_DFL;
      actions_[signal] = by_default;
    }
  }

  // Set up by the test.
  bool has_terminal = true;  // /dev/tty can be opened
  // What was opened as /dev/tty is a terminal, not something else put in
  // its place.
  bool dev_tty_is_a_terminal = true;
  // The standard descriptors that are terminals, with the session each is
  // the controlling terminal of.
  std::map<int, pid_t> standard_terminals;
  // The standard descriptors opened for writing only.
  std::set<int> write_only;
  // The descriptor the wait is expected to use.
  int wait_fd = terminal_fd;
  // The terminal's foreground process group; none (-1) once the terminal is
  // no longer our controlling terminal, as when its session leader has gone.
  pid_t foreground_group = our_group;
  termios settings = cooked_settings();
  std::deque<Sleep> sleeps;
  // Bytes that follow a key's first bytes, one chunk per short wait.
  std::deque<std::string> later_bytes;
  // Bytes that arrive just after the first read.
  std::string arriving_after_the_key;
  // Failures the next calls give, by call name ("read", "tcsetattr"...).
  std::map<std::string, std::deque<int>> errors;
  // Runs while the process is stopped by SIGTSTP, SIGTTIN or SIGTTOU (a
  // shell at work); SIGCONT follows.
  std::function<void(FakeSystem&)> while_stopped = [](FakeSystem&) {};
  // Runs at each tcsetattr, before it takes effect.
  std::function<void(FakeSystem&)> at_settings_change = [](FakeSystem&) {};
  // Runs after each signal the process raises for itself.
  std::function<void(FakeSystem&, int signal)> at_raise = [](FakeSystem&, int) {};
  // Runs at each change of a signal's disposition, once it has taken effect.
  std::function<void(FakeSystem&, int signal, void (*handler)(int))> at_disposition_change =
      [](FakeSystem&, int, void (*)(int)) {};

  // What the wait did: "set raw", "set saved", "read", "raise TERM...",
  // "ended by TERM"... Nothing is logged once the process has ended: a real
  // one would do nothing more.
  std::vector<std::string> log;
  termios raw_settings{};
  int sleeps_with_signals_unheld = 0;
  int handlers_on_the_process_stack = 0;
  int reads_with_signals_held = 0;

  void set_disposition(int signal, void (*handler)(int)) { actions_[signal].sa_handler = handler; }
  [[nodiscard]] void (*disposition(int signal))(int) { return actions_.at(signal).sa_handler; }

  // The program's output goes out: when, in the log, it did.
  void deliver_output() {
    EXPECT_EQ(output_delivered_at, -1) << "output delivered twice";
    output_delivered_at = static_cast<int>(log.size());
  }
  int output_delivered_at = -1;

  void record(std::string entry) {
    if (!ended_) {
      log.push_back(std::move(entry));
    }
  }

  // A signal sent to the process: held back while the mask holds it, or
  // while the process is stopped (until SIGCONT, which continues it),
  // delivered at once otherwise. As in the kernel, SIGCONT drops the stop
  // signals held back, and a stop signal drops a SIGCONT held back.
  void send(int signal) {
    if (signal == SIGCONT) {
      for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigdelset(&held_back_, stop);
      }
    } else if (signals_by_default().at(signal) == ByDefault::stops) {
      sigdelset(&held_back_, SIGCONT);
    }
    if (sigismember(&mask_, signal) == 1 || (stopped_ && signal != SIGCONT)) {
      sigaddset(&held_back_, signal);
      return;
    }
    deliver(signal);
  }

  // The settings as the log names them: "saved" (those the wait found and
  // gives back), "raw", or "other".
  [[nodiscard]] std::string describe(const termios& mode) const {
    if (same_settings(mode, saved_)) {
      return "saved";
    }
    if (same_settings(mode, raw_settings)) {
      return "raw";
    }
    return "other";
  }

  int open_terminal() {
    saved_ = settings;
    return has_terminal ? terminal_fd : (errno = EMFILE, -1);
  }

  int close(int fd) {
    EXPECT_EQ(fd, terminal_fd);
    record("close");
    return 0;
  }

  int isatty(int fd) const {
    const bool terminal =
        fd == terminal_fd ? dev_tty_is_a_terminal : standard_terminals.contains(fd);
    return terminal ? 1 : (errno = ENOTTY, 0);
  }

  int status_flags(int fd) const {
    EXPECT_TRUE(standard_terminals.contains(fd)) << "descriptor " << fd;
    return write_only.contains(fd) ? O_WRONLY : O_RDWR;
  }

  pid_t tcgetsid(int fd) const {
    const auto terminal = standard_terminals.find(fd);
    if (terminal == standard_terminals.end() || terminal->second < 0) {
      errno = ENOTTY;
      return -1;
    }
    return terminal->second;
  }

  pid_t tcgetpgrp(int fd) const {
    EXPECT_EQ(fd, wait_fd);
    return foreground_group >= 0 ? foreground_group : (errno = ENOTTY, -1);
  }

  int tcgetattr(int fd, termios* mode) {
    EXPECT_EQ(fd, wait_fd);
    if (fails("tcgetattr")) {
      return -1;
    }
    *mode = settings;
    saved_ = settings;
    return 0;
  }

  int tcsetattr(int fd, int when, const termios* mode) {
    if (++settings_changes_ > max_calls) {
      std::fputs("the wait keeps changing the settings\n", stderr);
      std::abort();
    }
    EXPECT_EQ(fd, wait_fd);
    EXPECT_EQ(when, TCSANOW);
    EXPECT_FALSE(in_background()) << "settings changed from the background";
    if (!same_settings(*mode, saved_)) {
      raw_settings = *mode;
    }
    at_settings_change(*this);
    if (stopped_for_touching_from_the_background()) {
      return -1;
    }
    if (fails("tcsetattr")) {
      return -1;
    }
    settings = *mode;
    record("set " + describe(*mode));
    return 0;
  }

  // Drops the input not read yet.
  int tcflush(int fd, int queue) {
    EXPECT_EQ(fd, wait_fd);
    EXPECT_EQ(queue, TCIFLUSH);
    EXPECT_FALSE(in_background()) << "input flushed from the background";
    if (stopped_for_touching_from_the_background() || fails("tcflush")) {
      return -1;
    }
    pending_.clear();
    return 0;
  }

  int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                       const sigset_t* sleep_mask) {
    if (count == 0) {
      // A pause that watches no descriptor.
      EXPECT_NE(time_limit, nullptr);
      record("pause");
      if (sleep_mask != nullptr && holds_caught_signals(mask_) &&
          !holds_caught_signals(*sleep_mask)) {
        ++sleeps_with_signals_unheld;
      }
      const sigset_t kept = mask_;
      const bool interrupted = sleep_mask != nullptr && sleep_with_mask(*sleep_mask);
      mask_ = kept;
      if (at_pause_end) {
        at_pause_end(*this);
      }
      return interrupted ? (errno = EINTR, -1) : 0;
    }
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(fds->fd, wait_fd);
    if (time_limit != nullptr) {
      // Waiting for the rest of a key.
      if (later_bytes.empty()) {
        return 0;
      }
      pending_ += later_bytes.front();
      later_bytes.pop_front();
      fds->revents = POLLIN;
      return 1;
    }
    record("sleep");
    if (sleep_mask != nullptr && holds_caught_signals(mask_) &&
        !holds_caught_signals(*sleep_mask)) {
      ++sleeps_with_signals_unheld;
    }
    if (fails("wait")) {
      return -1;
    }
    const sigset_t kept = mask_;
    const bool interrupted = sleep_mask != nullptr && sleep_with_mask(*sleep_mask);
    const int ready = interrupted ? (errno = EINTR, -1) : scripted_sleep(fds);
    const int error = errno;
    mask_ = kept;
    errno = error;
    return ready;
  }

  // One scripted sleep, with the mask of the sleep in force.
  int scripted_sleep(pollfd* fds) {
    if (!pending_.empty()) {
      fds->revents = POLLIN;
      return 1;
    }
    if (ended_) {
      // The process is gone; the code under test only has to wind down.
      fds->revents = POLLHUP;
      return 1;
    }
    if (sleeps.empty()) {
      // Ends a wait that would never end: a hung-up terminal forever.
      if (++extra_sleeps_ > max_extra_sleeps) {
        std::fputs("the wait goes on sleeping on a hung-up terminal\n", stderr);
        std::abort();
      }
      ADD_FAILURE() << "the wait slept more often than the test expected";
      fds->revents = POLLHUP;
      return 1;
    }
    const Sleep sleep = sleeps.front();
    sleeps.pop_front();
    if (sleep.meanwhile) {
      sleep.meanwhile(*this);
    }
    switch (sleep.kind) {
      case Sleep::input:
        pending_ += sleep.bytes;
        fds->revents = POLLIN;
        return 1;
      case Sleep::signal:
        send(sleep.signal_number);
        errno = EINTR;
        return -1;
      case Sleep::interrupted:
        errno = EINTR;
        return -1;
      case Sleep::hang_up:
        fds->revents = POLLHUP;
        return 1;
      case Sleep::invalid:
        fds->revents = POLLNVAL;
        return 1;
    }
    return -1;
  }

  ssize_t read(int fd, void* into, std::size_t size) {
    EXPECT_EQ(fd, wait_fd);
    if (++reads_ > max_calls) {
      std::fputs("the wait keeps reading without sleeping\n", stderr);
      std::abort();
    }
    if (ended_) {
      // The process is gone; the code under test only has to wind down.
      errno = EIO;
      return -1;
    }
    if (in_background()) {
      return read_in_background();
    }
    record("read");
    if (holds_caught_signals(mask_)) {
      ++reads_with_signals_held;
    }
    if (fails("read")) {
      return -1;
    }
    if (pending_.empty() && !reads_of_nothing_give_end_ && fd != terminal_fd) {
      // A standard descriptor blocks: the read waits for a key.
      record("read waits for a key");
      pending_ = "k";
    }
    if (pending_.empty()) {
      return reads_of_nothing_give_end_ ? 0 : (errno = EAGAIN, -1);
    }
    const std::size_t taken = std::min(size, pending_.size());
    pending_.copy(static_cast<char*>(into), taken);
    pending_.erase(0, taken);
    pending_ += std::exchange(arriving_after_the_key, "");
    return static_cast<ssize_t>(taken);
  }

  int sigaction(int signal, const struct sigaction* action, struct sigaction* old_action) {
    if (old_action != nullptr) {
      *old_action = actions_.at(signal);
    }
    if (action != nullptr) {
      actions_.at(signal) = *action;
      at_disposition_change(*this, signal, action->sa_handler);
    }
    return 0;
  }

  int sigprocmask(int how, const sigset_t* set, sigset_t* old_set) {
    if (old_set != nullptr) {
      *old_set = mask_;
    }
    if (set == nullptr) {
      return 0;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
      const bool in_set = sigismember(set, signal) == 1;
      if (in_set && how == SIG_UNBLOCK) {
        sigdelset(&mask_, signal);
      } else if (in_set) {
        sigaddset(&mask_, signal);
      } else if (how == SIG_SETMASK) {
        sigdelset(&mask_, signal);
      }
    }
    deliver_let_in();
    return 0;
  }

  int sigaltstack(const stack_t* stack, stack_t* old_stack) {
    if (old_stack != nullptr) {
      *old_stack = alternate_stack_;
    }
    if (stack != nullptr) {
      alternate_stack_ = *stack;
    }
    return 0;
  }

  int raise(int signal) {
    const auto handler = actions_.at(signal).sa_handler;
    record("raise " + signal_name(signal) + " with terminal " + describe(settings) +
           (handler == SIG_DFL ? ", by default" : ", caught"));
    send(signal);
    at_raise(*this, signal);
    return 0;
  }

  // Input typed before the wait begins.
  void typed_before(const std::string& bytes) { pending_ += bytes; }
  // A hung-up terminal: reads give the end of file instead of "try again".
  void hang_up_reads() { reads_of_nothing_give_end_ = true; }
  [[nodiscard]] const std::string& unread() const { return pending_; }
  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] const stack_t& alternate_stack() const { return alternate_stack_; }
  // Runs as each pause ends, once its mask is gone.
  std::function<void(FakeSystem&)> at_pause_end;

 private:
  bool fails(const std::string& call) {
    auto& queue = errors[call];
    if (queue.empty()) {
      return false;
    }
    errno = queue.front();
    queue.pop_front();
    record(call + " fails");
    return true;
  }

  void deliver(int signal) {
    const auto handler = actions_.at(signal).sa_handler;
    if (handler == SIG_IGN) {
      return;
    }
    if (handler != SIG_DFL) {
      // A handler runs on the alternate stack only if it asks to and there
      // is one; else below whatever the process uses, where a small stack
      // limit may leave no room.
      const bool on_alternate_stack =
          (actions_.at(signal).sa_flags & SA_ONSTACK) != 0 &&
          (alternate_stack_.ss_flags & SS_DISABLE) == 0 &&
          alternate_stack_.ss_size >= static_cast<std::size_t>(MINSIGSTKSZ);
      if (!on_alternate_stack) {
        ++handlers_on_the_process_stack;
      }
      handler(signal);
      return;
    }
    switch (signals_by_default().at(signal)) {
      case ByDefault::stops:
        record("stopped by " + signal_name(signal));
        stopped_ = true;
        while_stopped(*this);
        stopped_ = false;
        // Continued: SIGCONT and what was sent meanwhile are delivered, the
        // lowest signal number first, as the kernel does.
        sigaddset(&held_back_, SIGCONT);
        deliver_let_in();
        return;
      case ByDefault::continues:
      case ByDefault::ignored:
        return;
      default:
        record("ended by " + signal_name(signal));
        ended_ = true;
    }
  }

  // Delivers the signals held back that the mask now lets in; true if any
  // was.
  bool deliver_let_in() {
    bool any = false;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&held_back_, signal) == 1 && sigismember(&mask_, signal) != 1) {
        sigdelset(&held_back_, signal);
        deliver(signal);
        any = true;
      }
    }
    return any;
  }

  // Sets the mask a sleep has and delivers what it lets in: a sleep ends at
  // once when a signal was waiting for it.
  bool sleep_with_mask(const sigset_t& sleep_mask) {
    mask_ = sleep_mask;
    return deliver_let_in();
  }

  // Another process group has the terminal; once it is no longer our
  // controlling terminal, no group of ours is in the background of it.
  [[nodiscard]] bool in_background() const {
    return foreground_group >= 0 && foreground_group != our_group;
  }

  [[nodiscard]] bool is_caught(int signal) const {
    const auto handler = actions_.at(signal).sa_handler;
    return handler != SIG_DFL && handler != SIG_IGN;
  }

  // What the terminal does when a process group in the background changes
  // its settings: SIGTTOU stops the group, unless it is ignored or held
  // back. Continued, the call is interrupted if SIGCONT is caught, and made
  // again otherwise.
  bool stopped_for_touching_from_the_background() {
    while (in_background() && actions_.at(SIGTTOU).sa_handler != SIG_IGN &&
           sigismember(&mask_, SIGTTOU) != 1) {
      if (++settings_changes_ > max_calls) {
        std::fputs("the wait keeps touching the settings from the background\n", stderr);
        std::abort();
      }
      send(SIGTTOU);
      if (is_caught(SIGCONT)) {
        errno = EINTR;
        return true;
      }
    }
    return false;
  }

  // Whether the mask holds back every signal the wait catches now.
  [[nodiscard]] bool holds_caught_signals(const sigset_t& mask) const {
    bool any_caught = false;
    for (const auto& [signal, action] : actions_) {
      if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
        any_caught = true;
        if (sigismember(&mask, signal) != 1) {
          return false;
        }
      }
    }
    return any_caught;
  }

  // What the terminal does to a read from a process group in the
  // background: SIGTTIN stops the group; ignored or held back, the read
  // fails with EIO. Continued, the read is interrupted by SIGCONT.
  ssize_t read_in_background() {
    if (actions_.at(SIGTTIN).sa_handler == SIG_IGN || sigismember(&mask_, SIGTTIN) == 1) {
      record("read from the background fails");
      errno = EIO;
      return -1;
    }
    send(SIGTTIN);
    errno = EINTR;
    return -1;
  }

  std::map<int, struct sigaction> actions_;
  sigset_t mask_{};
  sigset_t held_back_{};
  stack_t alternate_stack_{nullptr, SS_DISABLE, 0};
  bool stopped_ = false;
  bool ended_ = false;
  // The settings the wait found when it made the terminal raw.
  termios saved_{};
  std::string pending_;
  bool reads_of_nothing_give_end_ = false;
  static constexpr int max_extra_sleeps = 100;
  int extra_sleeps_ = 0;
  // Ends a wait that loops without sleeping, instead of hanging the test.
  static constexpr int max_calls = 1000;
  int settings_changes_ = 0;
  int reads_ = 0;
};

FakeSystem* fake = nullptr;

const TerminalCalls fake_calls{
    [] { return fake->open_terminal(); },
    [](int fd) { return fake->close(fd); },
    [](int fd) { return fake->isatty(fd); },
    [](int fd) { return fake->status_flags(fd); },
    [](int fd) { return fake->tcgetsid(fd); },
    [](pid_t pid) {
      EXPECT_EQ(pid, 0);
      return our_session;
    },
    [](int fd) { return fake->tcgetpgrp(fd); },
    [] { return our_group; },
    [](int fd, termios* mode) { return fake->tcgetattr(fd, mode); },
    [](int fd, int when, const termios* mode) { return fake->tcsetattr(fd, when, mode); },
    [](int fd, int queue) { return fake->tcflush(fd, queue); },
    [](pollfd* fds, nfds_t count, const timespec* time_limit, const sigset_t* mask) {
      return fake->wait_until_ready(fds, count, time_limit, mask);
    },
    [](int fd, void* into, std::size_t size) { return fake->read(fd, into, size); },
    [](int signal, const struct sigaction* action, struct sigaction* old_action) {
      return fake->sigaction(signal, action, old_action);
    },
    [](int how, const sigset_t* set, sigset_t* old_set) {
      return fake->sigprocmask(how, set, old_set);
    },
    [](const stack_t* stack, stack_t* old_stack) { return fake->sigaltstack(stack, old_stack); },
    [](int signal) { return fake->raise(signal); },
};

class KeyWaitTest : public ::testing::Test {
 protected:
  KeyWaitTest() { fake = &system_; }
  ~KeyWaitTest() override { fake = nullptr; }
  KeyWaitTest(const KeyWaitTest&) = delete;
  KeyWaitTest& operator=(const KeyWaitTest&) = delete;

  int wait() {
    return wait_for_key([] { fake->deliver_output(); }, fake_calls);
  }

  // The dispositions are the ones from before the wait.
  void expect_dispositions_back() {
    for (int signal = 1; signal < NSIG; ++signal) {
      EXPECT_EQ(system_.disposition(signal), SIG_DFL) << signal_name(signal);
    }
    sigset_t mask;
    EXPECT_EQ(fake_calls.sigprocmask(SIG_SETMASK, nullptr, &mask), 0);
    for (int signal = 1; signal < NSIG; ++signal) {
      EXPECT_EQ(sigismember(&mask, signal), 0) << signal_name(signal) << " left held back";
    }
    EXPECT_NE(system_.alternate_stack().ss_flags & SS_DISABLE, 0) << "alternate stack left";
  }

  FakeSystem system_;
};

TEST_F(KeyWaitTest, WithoutATerminalReturnsAtOnceAndTouchesNothing) {
  system_.has_terminal = false;
  EXPECT_EQ(wait(), no_key);
  EXPECT_TRUE(system_.log.empty());
  expect_dispositions_back();
}

TEST_F(KeyWaitTest, ReadsOneKeyRawThenGivesTheSettingsBack) {
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "read", "set saved", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

// What was typed before the wait is not the key, and what comes with the
// key after its bytes is not left for the shell: both are dropped, the first
// as the wait goes raw, the second as the settings go back.
TEST_F(KeyWaitTest, DropsWhatWasTypedBeforeTheWaitAndWhatCameAfterTheKey) {
  system_.typed_before("5\n");
  system_.sleeps = {typed("q")};
  system_.arriving_after_the_key = "x";
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.unread(), "");
}

struct StartingSettings {
  const char* name;
  std::function<void(termios&)> change;
};

class RawModeTest : public KeyWaitTest, public ::testing::WithParamInterface<StartingSettings> {};

// Raw mode is built from whatever settings the terminal had, not only the
// usual ones: after `stty min 5 time 3` a key must still end the read at
// once, on its first byte.
TEST_P(RawModeTest, TakesEveryKeyAsTypedAndKeepsTheRest) {
  GetParam().change(system_.settings);
  const termios saved = system_.settings;
  system_.sleeps = {typed("q")};
  static_cast<void>(wait());
  const termios raw = system_.raw_settings;
  // No line editing, no echo, no signal keys, no Ctrl-V.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  // Ctrl-S and Ctrl-Q are keys; a carriage return arrives as it is.
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | BRKINT), 0U);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // Output is left alone: what the program wrote before stays as written.
  EXPECT_EQ(raw.c_oflag, saved.c_oflag);
  EXPECT_EQ(raw.c_cflag, saved.c_cflag);
  EXPECT_EQ(raw.c_lflag & ECHOE, saved.c_lflag & ECHOE);
  EXPECT_TRUE(same_settings(system_.settings, saved)) << "the saved settings were not given back";
}

INSTANTIATE_TEST_SUITE_P(Settings, RawModeTest,
                         ::testing::Values(StartingSettings{"Usual", [](termios&) {}},
                                           StartingSettings{"AfterSttyMin5Time3",
                                                            [](termios& mode) {
                                                              mode.c_cc[VMIN] = 5;
                                                              mode.c_cc[VTIME] = 3;
                                                            }},
                                           StartingSettings{"NonCanonicalMin0Time10",
                                                            [](termios& mode) {
                                                              mode.c_lflag &= ~tcflag_t{ICANON};
                                                              mode.c_cc[VMIN] = 0;
                                                              mode.c_cc[VTIME] = 10;
                                                            }}),
                         CaseName());

TEST_F(KeyWaitTest, CaughtSignalsAreHeldBackOnlyUntilTheSleepBegins) {
  system_.sleeps = {Sleep{Sleep::interrupted, "", 0, {}}, typed("q")};
  EXPECT_EQ(wait(), 'q');
  // At each sleep the caught signals were held back and the sleep itself
  // let them in, so none could slip in unseen between the look and the sleep.
  EXPECT_EQ(system_.sleeps_with_signals_unheld, 2);
  EXPECT_EQ(system_.reads_with_signals_held, 0);
  expect_dispositions_back();
}

TEST_F(KeyWaitTest, SignalsIgnoredBeforeTheWaitStayIgnored) {
  // As under nohup, or for a background job of a shell without job control.
  const std::array ignored{SIGHUP, SIGINT, SIGUSR1, SIGRTMIN};
  for (const int signal : ignored) {
    system_.set_disposition(signal, SIG_IGN);
  }
  system_.sleeps = {Sleep{Sleep::interrupted, "", 0, {}}, typed("q")};
  system_.at_settings_change = [&ignored](FakeSystem& during) {
    for (const int signal : ignored) {
      EXPECT_EQ(during.disposition(signal), SIG_IGN) << signal_name(signal);
    }
    EXPECT_NE(during.disposition(SIGTERM), SIG_DFL) << "SIGTERM not caught";
    EXPECT_NE(during.disposition(SIGUSR2), SIG_DFL) << "SIGUSR2 not caught";
  };
  EXPECT_EQ(wait(), 'q');
  for (const int signal : ignored) {
    EXPECT_EQ(system_.disposition(signal), SIG_IGN) << signal_name(signal);
  }
  EXPECT_EQ(system_.disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(system_.disposition(SIGUSR2), SIG_DFL);
}

// Faults of the program itself keep their default action: a handler could
// only return to the faulting instruction, and the core file must show the
// fault where it happened.
TEST_F(KeyWaitTest, FaultSignalsAreLeftAlone) {
  const std::array faults{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
  system_.sleeps = {typed("q")};
  system_.at_settings_change = [&faults](FakeSystem& during) {
    for (const int signal : faults) {
      EXPECT_EQ(during.disposition(signal), SIG_DFL) << signal_name(signal);
    }
  };
  EXPECT_EQ(wait(), 'q');
}

bool is_caught(void (*disposition)(int)) {
  return disposition != SIG_DFL && disposition != SIG_IGN;
}

// During the wait every signal that would end the process has a handler,
// and so have the stop request (SIGTSTP) and the resumption (SIGCONT); the
// faults and the signals that do nothing by default are left alone.
TEST_F(KeyWaitTest, EverySignalThatWouldEndTheProcessIsCaughtDuringTheWait) {
  const std::map<int, ByDefault> table = signals_by_default();
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_TRUE(table.contains(signal)) << "signal " << signal << " missing from the table";
  }
  std::map<int, void (*)(int)> during;
  Sleep key = typed("q");
  key.meanwhile = [&during](FakeSystem& system) {
    for (int signal = 1; signal < NSIG; ++signal) {
      during[signal] = system.disposition(signal);
    }
  };
  system_.sleeps = {key};
  EXPECT_EQ(wait(), 'q');
  for (const auto& [signal, by_default] : table) {
    const bool caught = is_caught(during[signal]);
    const bool must_be_caught =
        by_default == ByDefault::ends || signal == SIGTSTP || signal == SIGCONT;
    EXPECT_EQ(caught, must_be_caught) << signal_name(signal);
  }
  expect_dispositions_back();
}

// Each of them, arriving during the wait, ends it: the terminal gets its
// settings back before the signal does what it does by default.
TEST_F(KeyWaitTest, EverySignalThatWouldEndTheProcessGivesTheTerminalBackFirst) {
  for (const auto& [signal, by_default] : signals_by_default()) {
    if (by_default != ByDefault::ends) {
      continue;
    }
    FakeSystem system;
    fake = &system;
    system.sleeps = {delivered(signal)};
    EXPECT_EQ(wait(), no_key) << signal_name(signal);
    EXPECT_EQ(system.log.back(), "ended by " + signal_name(signal));
    EXPECT_EQ(system.log.at(system.log.size() - 2),
              "raise " + signal_name(signal) + " with terminal saved, by default");
  }
  fake = &system_;
}

// With a small stack limit a handler's frame may find no room below what
// the wait uses, and the kernel would end the process by SIGSEGV with the
// terminal raw: every handler runs on an alternate stack of its own, in
// place only during the wait.
TEST_F(KeyWaitTest, HandlersRunOnAStackOfTheirOwn) {
  system_.sleeps = {delivered(SIGTSTP), delivered(SIGCONT), delivered(SIGTERM)};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log.back(), "ended by TERM");
  EXPECT_EQ(system_.handlers_on_the_process_stack, 0);
  expect_dispositions_back();
}

struct ApartCase {
  const char* name;
  std::string first;
  std::vector<std::string> later;
  std::string left_unread;  // dropped by the flush when the settings go back
};

class KeyBytesApartTest : public KeyWaitTest, public ::testing::WithParamInterface<ApartCase> {};

// The bytes of one key that arrive apart are all read with it, up to the
// key's end; a key that never gets its end is taken as it came.
TEST_P(KeyBytesApartTest, AreReadAsOneKey) {
  system_.sleeps = {typed(GetParam().first)};
  system_.later_bytes = {GetParam().later.begin(), GetParam().later.end()};
  EXPECT_EQ(wait(), static_cast<unsigned char>(GetParam().first[0]));
  std::string never_read = system_.unread();
  for (const std::string& chunk : system_.later_bytes) {
    never_read += chunk;
  }
  EXPECT_EQ(never_read, GetParam().left_unread);
  EXPECT_EQ(system_.log.back(), "close");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyBytesApartTest,
                         ::testing::Values(ApartCase{"UpInTwo", "\x1b", {"[A"}, ""},
                                           ApartCase{"UpInThree", "\x1b", {"[", "A"}, ""},
                                           ApartCase{"F5InTwo", "\x1b[1", {"5~"}, ""},
                                           ApartCase{"EGraveInTwo", "\xc3", {"\xa8"}, ""},
                                           ApartCase{"EscapeAloneNothingFollows", "\x1b", {}, ""},
                                           ApartCase{"CsiWhoseEndNeverComes", "\x1b[", {}, ""},
                                           // Once the key is whole, what comes later is another
                                           // key's: not read, and flushed.
                                           ApartCase{"NextKeyNotTaken", "a", {"b"}, "b"},
                                           ApartCase{"AfterWholeUp", "\x1b[A", {"x"}, "x"}),
                         CaseName());

struct InterruptionCase {
  const char* call;
  int error;
};

class InterruptedCallTest : public KeyWaitTest,
                            public ::testing::WithParamInterface<InterruptionCase> {};

// An interrupted or empty-handed call is tried again; the key still ends
// the wait and the settings still go back.
TEST_P(InterruptedCallTest, IsTriedAgain) {
  system_.errors[GetParam().call] = {GetParam().error, GetParam().error};
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(Calls, InterruptedCallTest,
                         ::testing::Values(InterruptionCase{"tcgetattr", EINTR},
                                           InterruptionCase{"tcsetattr", EINTR},
                                           InterruptionCase{"wait", EINTR},
                                           InterruptionCase{"read", EINTR},
                                           InterruptionCase{"read", EAGAIN}),
                         [](const ::testing::TestParamInfo<InterruptionCase>& case_info) {
                           return std::string(case_info.param.call) +
                                  (case_info.param.error == EINTR ? "Interrupted" : "TryAgain");
                         });

TEST_F(KeyWaitTest, SettingsGoBackEvenWhenTheFirstTryIsInterrupted) {
  system_.sleeps = {typed("q")};
  int changes = 0;
  system_.at_settings_change = [&changes](FakeSystem& during) {
    if (++changes == 2) {
      during.errors["tcsetattr"] = {EINTR};
    }
  };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"set raw", "sleep", "read", "tcsetattr fails", "set saved", "close"}));
}

struct HangUpCase {
  const char* name;
  std::function<void(FakeSystem&)> hang_up;
};

class HangUpTest : public KeyWaitTest, public ::testing::WithParamInterface<HangUpCase> {};

// A terminal that has hung up can never give a key: the wait ends, after
// trying once to give the settings back, without looping on it.
TEST_P(HangUpTest, EndsTheWait) {
  GetParam().hang_up(system_);
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log.back(), "close");
  EXPECT_LE(std::count(system_.log.begin(), system_.log.end(), "sleep"), 1);
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HangUpTest,
    ::testing::Values(HangUpCase{"ReadGivesEndOfFile",
                                 [](FakeSystem& system) {
                                   system.sleeps = {typed("")};
                                   system.hang_up_reads();
                                 }},
                      HangUpCase{"ReadFailsWithIoError",
                                 [](FakeSystem& system) {
                                   system.sleeps = {typed("")};
                                   system.errors["read"] = {EIO, EIO, EIO};
                                 }},
                      HangUpCase{"SleepEndsWithHangUpOnly",
                                 [](FakeSystem& system) {
                                   system.sleeps = {Sleep{Sleep::hang_up, "", 0, {}}};
                                 }},
                      HangUpCase{"TerminalNoLongerValid",
                                 [](FakeSystem& system) {
                                   system.sleeps = {Sleep{Sleep::invalid, "", 0, {}}};
                                 }},
                      // An orphaned background process may not set the terminal.
                      HangUpCase{"SettingsCannotBeSet",
                                 [](FakeSystem& system) { system.errors["tcsetattr"] = {EIO}; }},
                      HangUpCase{"SettingsCannotBeRead",
                                 [](FakeSystem& system) { system.errors["tcgetattr"] = {EIO}; }}),
    CaseName());

class EndingSignalTest : public KeyWaitTest, public ::testing::WithParamInterface<int> {};

// An ending signal during the wait: the settings go back and the signal's
// own disposition is in place before it is raised again to end the process.
TEST_P(EndingSignalTest, GivesTheTerminalBackThenActsByDefault) {
  const int signal = GetParam();
  system_.sleeps = {delivered(signal)};
  EXPECT_EQ(wait(), no_key);  // only because the fake's raise returns
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "set saved", "close",
                              "raise " + signal_name(signal) + " with terminal saved, by default",
                              "ended by " + signal_name(signal)}));
  expect_dispositions_back();
}

// The signal comes while the settings are being given back after the key:
// it still ends the process, once everything is back.
TEST_P(EndingSignalTest, ArrivingAfterTheKeyStillActs) {
  const int signal = GetParam();
  system_.sleeps = {typed("q")};
  int changes = 0;
  system_.at_settings_change = [&changes, signal](FakeSystem& during) {
    if (++changes == 2) {
      during.send(signal);
    }
  };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log.back(), "ended by " + signal_name(signal));
  EXPECT_EQ(system_.log.at(system_.log.size() - 2),
            "raise " + signal_name(signal) + " with terminal saved, by default");
}

// A background process stopped while it sets raw mode, then killed and
// continued (a shell's kill %1): the interrupted setting ends the wait.
TEST_P(EndingSignalTest, ArrivingWhileRawModeIsSetActsAtOnce) {
  const int signal = GetParam();
  int changes = 0;
  system_.at_settings_change = [&changes, signal](FakeSystem& during) {
    if (++changes == 1) {
      during.send(signal);
      during.errors["tcsetattr"] = {EINTR};
    }
  };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"tcsetattr fails", "close",
                              "raise " + signal_name(signal) + " with terminal saved, by default",
                              "ended by " + signal_name(signal)}));
}

// The signal comes while raw mode is being set, and the setting itself
// succeeds: the wait must see it before it goes to sleep, not only when a
// call is interrupted.
TEST_P(EndingSignalTest, ArrivingWhileRawModeIsSetWithoutInterruptingActsAtOnce) {
  const int signal = GetParam();
  int changes = 0;
  system_.at_settings_change = [&changes, signal](FakeSystem& during) {
    if (++changes == 1) {
      during.send(signal);
    }
  };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"set raw", "set saved", "close",
                              "raise " + signal_name(signal) + " with terminal saved, by default",
                              "ended by " + signal_name(signal)}));
}

// Every signal whose default action ends the process, not only the usual
// four: alarms, user signals, resource limits, the real-time signals.
std::vector<int> ending_signals_delivered() {
  std::vector<int> signals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGALRM, SIGUSR1,
                           SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU};
#if INTERESSE_HAVE_SIGPWR
  signals.push_back(SIGPWR);
#endif
#if INTERESSE_HAVE_REALTIME_SIGNALS
  signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
#endif
  return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(ending_signals_delivered()),
                         [](const ::testing::TestParamInfo<int>& case_info) {
                           return signal_name(case_info.param);
                         });

// Ending signals in a burst, or at awkward moments: none is swallowed, and
// whichever ends the process finds the program's output delivered and the
// terminal's settings back.
struct BurstCase {
  const char* name;
  bool key;  // the wait ends with a key, else with a signal
  // When the second signal (SIGTERM) comes: as this disposition is set.
  int disposition_changed;
  bool to_default;  // the disposition being set back, else being caught
};

class SignalBurstTest : public KeyWaitTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(SignalBurstTest, NoSignalIsSwallowedAndNoOutputIsLost) {
  const BurstCase& burst = GetParam();
  system_.sleeps = {burst.key ? typed("q") : delivered(SIGTERM)};
  bool sent = false;
  system_.at_disposition_change = [&](FakeSystem& system, int signal, void (*handler)(int)) {
    if (!sent && signal == burst.disposition_changed && (handler == SIG_DFL) == burst.to_default) {
      sent = true;
      system.send(SIGTERM);
    }
  };
  static_cast<void>(wait());
  ASSERT_TRUE(sent);
  ASSERT_TRUE(system_.ended()) << "the signal was swallowed";
  EXPECT_EQ(system_.log.back(), "ended by TERM");
  EXPECT_EQ(system_.output_delivered_at, 0) << "the output was not out when the process ended";
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBurstTest,
                         ::testing::Values(
                             // Before its handler is in place, right after the closing notice.
                             BurstCase{"BeforeTheHandlersAreInPlace", true, SIGHUP, false},
                             // A second SIGTERM just after the first, once the defaults are back.
                             BurstCase{"SecondOneOnceTheDefaultsAreBack", false, SIGTERM, true},
                             // Just after the key, while the dispositions go back: SIGHUP's goes
                             // back first, while SIGTERM is still caught.
                             BurstCase{"AfterTheKeyWhileTheDispositionsGoBack", true, SIGHUP,
                                       true}),
                         CaseName());

// Stopped by SIGSTOP during the wait and sent on in the background (bg: the
// shell takes the terminal back and puts its own settings back), then told
// to end: the settings belong to the foreground job now. The wait neither
// gives its own back nor is stopped again by SIGTTOU for trying to; it ends
// by the signal.
TEST_F(KeyWaitTest, EndingAfterBeingMovedToTheBackgroundLeavesTheSettingsAlone) {
  Sleep moved_then_ended = delivered(SIGTERM);
  moved_then_ended.meanwhile = [](FakeSystem& system) {
    system.foreground_group = other_group;
    system.settings = cooked_settings();
    system.send(SIGCONT);
  };
  system_.sleeps = {moved_then_ended};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "close",
                              "raise TERM with terminal saved, by default", "ended by TERM"}));
}

// Moved to the background just as it gives the settings back: SIGTTOU
// stops it inside tcsetattr, and a kill sent meanwhile (the shell's kill %1
// continues the job too) ends it once continued, instead of the call being
// made again from the background and stopped again.
TEST_F(KeyWaitTest, MovedToTheBackgroundWhileGivingTheSettingsBackStillEnds) {
  system_.sleeps = {typed("q")};
  int changes = 0;
  system_.at_settings_change = [&changes](FakeSystem& during) {
    if (++changes == 2) {
      during.foreground_group = other_group;
    }
  };
  system_.while_stopped = [](FakeSystem& stopped) { stopped.send(SIGTERM); };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "read", "stopped by TTOU", "close",
                              "raise TERM with terminal raw, by default", "ended by TERM"}));
}

// SIGTSTP: the settings go back, the process stops by default; once
// continued the wait takes the settings it finds then (a shell may have
// changed them meanwhile), goes raw over them and gives exactly those back.
TEST_F(KeyWaitTest, StopRequestGivesTheTerminalBackAndWaitsOnAfterward) {
  system_.sleeps = {delivered(SIGTSTP), typed("q")};
  termios changed_while_stopped = cooked_settings();
  changed_while_stopped.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  system_.while_stopped = [&](FakeSystem& stopped) { stopped.settings = changed_while_stopped; };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"set raw", "sleep", "set saved", "raise TSTP with terminal saved, by default",
                 "stopped by TSTP", "set raw", "sleep", "read", "set saved", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, changed_while_stopped));
  expect_dispositions_back();
}

// Stopped, continued, then stopped again: the second request is caught as
// the first was, so the terminal goes back before each stop.
TEST_F(KeyWaitTest, SecondStopRequestAfterAContinueGivesTheTerminalBackToo) {
  system_.sleeps = {delivered(SIGTSTP), delivered(SIGTSTP), typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"set raw", "sleep", "set saved", "raise TSTP with terminal saved, by default",
                 "stopped by TSTP", "set raw", "sleep", "set saved",
                 "raise TSTP with terminal saved, by default", "stopped by TSTP", "set raw",
                 "sleep", "read", "set saved", "close"}));
  expect_dispositions_back();
}

// A stop request and a resumption close together (kill -TSTP, then
// kill -CONT): the later one wins, as it does for signals the kernel has
// not delivered yet. Continued before it could stop, the wait must not stop
// afterwards and stay stopped.
struct StopThenContinueCase {
  const char* name;
  enum When { during_the_sleep, while_the_settings_go_back, as_the_stop_is_raised } when;
};

class StopThenContinueTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StopThenContinueCase> {};

TEST_P(StopThenContinueTest, DoesNotStop) {
  Sleep stop_request = delivered(SIGTSTP);
  int changes = 0;
  switch (GetParam().when) {
    case StopThenContinueCase::during_the_sleep:
      stop_request = delivered(SIGCONT);
      stop_request.meanwhile = [](FakeSystem& system) { system.send(SIGTSTP); };
      break;
    case StopThenContinueCase::while_the_settings_go_back:
      system_.at_settings_change = [&changes](FakeSystem& during) {
        if (++changes == 2) {
          during.send(SIGCONT);
        }
      };
      break;
    case StopThenContinueCase::as_the_stop_is_raised:
      system_.at_raise = [](FakeSystem& system, int signal) {
        if (signal == SIGTSTP) {
          system.send(SIGCONT);
        }
      };
      break;
  }
  system_.sleeps = {stop_request, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(std::count(system_.log.begin(), system_.log.end(), "stopped by TSTP"), 0);
  EXPECT_EQ(system_.log.back(), "close");
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
  expect_dispositions_back();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopThenContinueTest,
    ::testing::Values(StopThenContinueCase{"ContinuedBeforeTheWaitLooked",
                                           StopThenContinueCase::during_the_sleep},
                      StopThenContinueCase{"ContinuedWhileTheSettingsGoBack",
                                           StopThenContinueCase::while_the_settings_go_back},
                      StopThenContinueCase{"ContinuedAsTheStopIsRaised",
                                           StopThenContinueCase::as_the_stop_is_raised}),
    CaseName());

// The other order, a resumption and then a stop request: the process stops.
TEST_F(KeyWaitTest, StopRequestAfterAResumptionStops) {
  Sleep stop_request = delivered(SIGTSTP);
  stop_request.meanwhile = [](FakeSystem& system) { system.send(SIGCONT); };
  system_.sleeps = {stop_request, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(std::count(system_.log.begin(), system_.log.end(), "stopped by TSTP"), 1);
}

// A process stopped by the wait itself, by the stop request or at its read
// from the background, and sent an ending signal meanwhile: the kernel holds
// the signal for a stopped process, caught or not, until it is continued
// (a shell's kill %1 sends SIGCONT too). Once continued, the signal ends
// the wait, and the terminal has its settings back.
struct StoppedCase {
  const char* name;
  bool in_the_background;  // stopped by SIGTTIN at its read, else by SIGTSTP
};

class StoppedByTheWaitTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedByTheWaitTest, EndsByAnEndingSignalOnceContinued) {
  if (GetParam().in_the_background) {
    system_.foreground_group = other_group;
  } else {
    system_.sleeps = {delivered(SIGTSTP)};
  }
  system_.while_stopped = [](FakeSystem& stopped) { stopped.send(SIGTERM); };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log.back(), "ended by TERM");
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedByTheWaitTest,
                         ::testing::Values(StoppedCase{"ByTheStopRequest", false},
                                           StoppedCase{"AtItsReadFromTheBackground", true}),
                         CaseName());

class UnseenStopTest : public KeyWaitTest, public ::testing::WithParamInterface<bool> {};

// A stop the wait could not see (SIGSTOP), during which a shell may have put
// its own settings back: once continued the wait is raw again over the
// settings it saved first, and gives exactly those back at the end.
TEST_P(UnseenStopTest, IsRawAgainOnceContinued) {
  Sleep stopped_and_continued = delivered(SIGCONT);
  if (GetParam()) {
    stopped_and_continued.meanwhile = [](FakeSystem& system) {
      system.settings = cooked_settings();
    };
  }
  system_.sleeps = {stopped_and_continued, typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"set raw", "sleep", "set raw", "sleep", "read", "set saved", "close"}));
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(SettingsMeanwhile, UnseenStopTest, ::testing::Bool(),
                         BoolCaseNames("PutBackByAShell", "LeftRaw"));

// The stop request comes together with the key: the process still stops,
// once the terminal is given back.
TEST_F(KeyWaitTest, StopRequestArrivingAfterTheKeyStillStops) {
  system_.sleeps = {typed("q")};
  int changes = 0;
  system_.at_settings_change = [&changes](FakeSystem& during) {
    if (++changes == 2) {
      during.send(SIGTSTP);
    }
  };
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log.back(), "stopped by TSTP");
}

// The wait for input can fail (ENOMEM under memory pressure; EINVAL for a
// descriptor from FD_SETSIZE on where only pselect is there): the wait
// sleeps a moment with the signals let in, then looks for the key all the
// same at /dev/tty, whose reads do not block, instead of giving up or
// spinning.
TEST_F(KeyWaitTest, SleepsAMomentWhenPollCannotWatchTheTerminal) {
  system_.errors["wait"] = {EINVAL, ENOMEM};
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"set raw", "sleep", "wait fails", "pause", "read", "sleep", "wait fails", "pause",
                 "read", "sleep", "read", "set saved", "close"}));
  EXPECT_EQ(system_.sleeps_with_signals_unheld, 5);
}

// What opening /dev/tty gives when it cannot be used.
enum class DevTty {
  cannot_be_opened,  // no descriptor left, or no such file in a container
  not_a_terminal,    // /dev/null or a FIFO mounted over it in a sandbox
};

// A standard descriptor blocks (the wait's own /dev/tty does not), and with
// RLIMIT_NOFILE 0 it may be the only terminal the wait has. When nothing
// can watch it, a signal that comes as a pause ends, before a read, must
// still end the wait: a blocking read would go on until a key.
TEST_F(KeyWaitTest, ASignalAfterAPauseEndsTheWaitAtAStandardDescriptor) {
  system_.has_terminal = false;
  system_.standard_terminals = {{0, our_session}};
  system_.wait_fd = 0;
  system_.errors["wait"] = {ENOMEM};
  bool sent = false;
  system_.at_pause_end = [&sent](FakeSystem& system) {
    if (!std::exchange(sent, true)) {
      system.send(SIGTERM);
    }
  };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "wait fails", "pause", "set saved",
                              "raise TERM with terminal saved, by default", "ended by TERM"}));
}

struct StandardTerminalCase {
  const char* name;
  DevTty dev_tty;
  std::map<int, pid_t> standard_terminals;
  std::set<int> write_only;
  int expected_fd;  // -1: no terminal to wait at
};

class StandardTerminalTest : public KeyWaitTest,
                             public ::testing::WithParamInterface<StandardTerminalCase> {};

// /dev/tty cannot be used: the wait uses a standard descriptor that is the
// controlling terminal and can be read, and leaves it open. A terminal of
// another session is not ours, and one opened for writing only gives no key.
// What was opened as /dev/tty is closed first.
TEST_P(StandardTerminalTest, StandsInForTheTerminalWhenItCannotBeUsed) {
  const bool opened = GetParam().dev_tty == DevTty::not_a_terminal;
  system_.has_terminal = opened;
  system_.dev_tty_is_a_terminal = false;
  system_.standard_terminals = GetParam().standard_terminals;
  system_.write_only = GetParam().write_only;
  system_.wait_fd = GetParam().expected_fd;
  Log expected = opened ? Log{"close"} : Log{};
  if (GetParam().expected_fd < 0) {
    EXPECT_EQ(wait(), no_key);
    EXPECT_EQ(system_.log, expected);
    return;
  }
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  expected.insert(expected.end(), {"set raw", "sleep", "read", "set saved"});
  EXPECT_EQ(system_.log, expected);
  expect_dispositions_back();
}

constexpr pid_t other_session = 200;

INSTANTIATE_TEST_SUITE_P(
    Descriptors, StandardTerminalTest,
    ::testing::Values(
        StandardTerminalCase{
            "StandardInput", DevTty::cannot_be_opened, {{0, our_session}, {1, our_session}}, {}, 0},
        StandardTerminalCase{"StandardOutputWithInputFromAFile",
                             DevTty::cannot_be_opened,
                             {{1, our_session}},
                             {},
                             1},
        StandardTerminalCase{
            "StandardErrorOnly", DevTty::cannot_be_opened, {{2, our_session}}, {}, 2},
        StandardTerminalCase{"InputIsAnotherSessionsTerminal",
                             DevTty::cannot_be_opened,
                             {{0, other_session}, {2, our_session}},
                             {},
                             2},
        StandardTerminalCase{
            "OnlyAnotherSessionsTerminal", DevTty::cannot_be_opened, {{0, other_session}}, {}, -1},
        StandardTerminalCase{"TerminalOfNoSession", DevTty::cannot_be_opened, {{0, -1}}, {}, -1},
        StandardTerminalCase{"NoTerminalAtAll", DevTty::cannot_be_opened, {}, {}, -1},
        // prlimit --nofile=0:0 ./interesse < file > /dev/tty
        StandardTerminalCase{"OutputWriteOnlyErrorReadable",
                             DevTty::cannot_be_opened,
                             {{1, our_session}, {2, our_session}},
                             {1},
                             2},
        StandardTerminalCase{
            "OnlyAWriteOnlyTerminal", DevTty::cannot_be_opened, {{1, our_session}}, {1}, -1},
        StandardTerminalCase{
            "DevTtyReplacedStandardInputIsOurs", DevTty::not_a_terminal, {{0, our_session}}, {}, 0},
        StandardTerminalCase{"DevTtyReplacedAndNothingElse", DevTty::not_a_terminal, {}, {}, -1}),
    CaseName());

// Started in the background: the settings belong to the foreground job and
// are not touched, nor is its typed input dropped. The wait reads as any
// background read: with SIGTTIN ignored or held back it ends as on a
// hang-up.
TEST_F(KeyWaitTest, InTheBackgroundWithSigttinIgnoredEndsWithoutTouchingTheTerminal) {
  for (const bool held_back : {false, true}) {
    FakeSystem system;
    fake = &system;
    system.foreground_group = other_group;
    if (held_back) {
      sigset_t ttin;
      sigemptyset(&ttin);
      sigaddset(&ttin, SIGTTIN);
      system.sigprocmask(SIG_BLOCK, &ttin, nullptr);
    } else {
      system.set_disposition(SIGTTIN, SIG_IGN);
    }
    EXPECT_EQ(wait(), no_key);
    EXPECT_EQ(system.log, (Log{"read from the background fails", "close"}))
        << (held_back ? "held back" : "ignored");
  }
  fake = &system_;
}

// With SIGTTIN at its default the background wait is stopped until the
// shell brings it to the foreground; then it goes raw and waits.
TEST_F(KeyWaitTest, InTheBackgroundIsStoppedUntilBroughtToTheForeground) {
  system_.foreground_group = other_group;
  system_.while_stopped = [](FakeSystem& stopped) { stopped.foreground_group = our_group; };
  system_.sleeps = {typed("q")};
  EXPECT_EQ(wait(), 'q');
  EXPECT_EQ(system_.log,
            (Log{"stopped by TTIN", "set raw", "sleep", "read", "set saved", "close"}));
  expect_dispositions_back();
}

// Stopped by SIGSTOP and sent on in the background (bg) with SIGTTIN
// ignored: the shell has set the terminal up for the foreground job, and the
// wait neither makes it raw again nor puts its own settings back.
TEST_F(KeyWaitTest, MovedToTheBackgroundLeavesTheTerminalToTheForegroundJob) {
  system_.set_disposition(SIGTTIN, SIG_IGN);
  Sleep sent_to_background = delivered(SIGCONT);
  sent_to_background.meanwhile = [](FakeSystem& system) {
    system.settings = cooked_settings();
    system.foreground_group = other_group;
  };
  system_.sleeps = {sent_to_background};
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"set raw", "sleep", "read from the background fails", "close"}));
}

// The session leader goes while the terminal stays open (a pty harness
// does this): the terminal is no longer our controlling terminal, and no
// key meant for us can come. A background job, stopped at its read until
// then, is continued (its process group is orphaned) and ends the wait as on
// a hang-up, without touching the settings; before, the read it made again
// found nothing and was made again at once, for ever.
TEST_F(KeyWaitTest, TerminalLostInTheBackgroundEndsTheWait) {
  system_.set_disposition(SIGHUP, SIG_IGN);  // nohup
  system_.foreground_group = other_group;
  system_.while_stopped = [](FakeSystem& stopped) {
    stopped.foreground_group = -1;
    stopped.send(SIGHUP);
  };
  EXPECT_EQ(wait(), no_key);
  EXPECT_EQ(system_.log, (Log{"stopped by TTIN", "close"}));
}

class TerminalLostTest : public KeyWaitTest, public ::testing::WithParamInterface<bool> {};

// The same in the foreground, where the kernel sends SIGHUP: the saved
// settings go back through the descriptor still held, whether SIGHUP ends the
// program or, ignored (nohup), a key ends the wait later.
TEST_P(TerminalLostTest, GivesTheSettingsBackInTheForeground) {
  const bool hang_up_ignored = GetParam();
  if (hang_up_ignored) {
    system_.set_disposition(SIGHUP, SIG_IGN);
  }
  Sleep lost = hang_up_ignored ? typed("q") : delivered(SIGHUP);
  lost.meanwhile = [](FakeSystem& system) { system.foreground_group = -1; };
  system_.sleeps = {lost};
  static_cast<void>(wait());
  Log expected{"set raw", "sleep", hang_up_ignored ? "read" : "set saved"};
  if (hang_up_ignored) {
    expected.insert(expected.end(), {"set saved", "close"});
  } else {
    expected.insert(expected.end(),
                    {"close", "raise HUP with terminal saved, by default", "ended by HUP"});
  }
  EXPECT_EQ(system_.log, expected);
  EXPECT_TRUE(same_settings(system_.settings, cooked_settings()));
}

INSTANTIATE_TEST_SUITE_P(HangUp, TerminalLostTest, ::testing::Bool(),
                         BoolCaseNames("IgnoredThenAKey", "EndsIt"));

}  // namespace
}  // namespace interesse::platform
