#pragma once

// A simulated terminal and process for the key wait's tests: the wait's
// system calls (TerminalCalls) go to a fake, handed to the wait by wait_at(),
// that scripts what happens during each sleep (input, a signal, an
// interruption, a hang-up) and logs what the wait does to the terminal. It
// keeps a signal mask, holds back what it blocks and what is sent to a
// stopped process, acts on default actions, lets SIGCONT and the stop signals
// drop one another, and stops a process group that touches the terminal from
// the background by SIGTTOU, as the kernel does. Handlers run as the kernel
// runs them: with their signal and their mask held back, nested in one
// another when that mask lets more in, and returning to the mask in their
// context (after a sleep, the mask from before it), which they may change.
// Its C library refuses a handler for the numbers it keeps for itself, and
// lets them in the first time a handler goes in, as musl does; its system
// has a watch for held-back signals (signalfd) where the build
// has one, unless the test takes it away. It tells a sleep (which signals
// may end), a pause (a sleep that watches no terminal) and the wait for the
// rest of a key (with every signal held back) apart by what the wait asks
// for, and keeps a clock that timed waits move on.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "signal_names.hpp"
#include "system_extras_posix.hpp"

namespace interesse::platform::key_wait_testing {

using Log = std::vector<std::string>;

constexpr int terminal_fd = 7;
constexpr int watch_fd = 8;
constexpr pid_t our_session = 100;
constexpr pid_t our_group = 120;
constexpr pid_t our_process = 121;
constexpr pid_t other_group = 130;
// What tcgetpgrp tells of a terminal with no foreground process group (in
// the instant its session leader leaves it): no process group is in the
// background of it then.
constexpr pid_t no_foreground_group = 0;

using testing_support::signal_name;

// The numbers the C library keeps for itself: on Linux, the kernel's first
// real-time signals, from 32 to below the C library's SIGRTMIN.
bool is_kept_by_the_c_library(int signal);

// The settings of a terminal as a shell leaves it: line editing, echo,
// signal keys.
termios cooked_settings();

bool same_settings(const termios& a, const termios& b);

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
  // The process ends; the C library keeps it for itself and refuses a
  // handler: the wait holds it back instead, and watches for it.
  ends_kept_by_the_c_library,
  // The build takes the system not to have it (the preset portable-posix):
  // the wait neither catches nor holds it back.
  out_of_reach,
};

std::map<int, ByDefault> signals_by_default();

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

Sleep typed(std::string bytes);
Sleep delivered(int signal);

// A terminal and the process around the key wait.
class FakeSystem {
 public:
  FakeSystem();

  // Set up by the test.
  bool has_terminal = true;  // /dev/tty can be opened
  // What opening /dev/tty fails with when it cannot be opened: here no
  // descriptor is left; ENXIO would say there is no controlling terminal.
  int dev_tty_error = EMFILE;
  // What was opened as /dev/tty is our controlling terminal, not something
  // else put in its place (/dev/null, a FIFO, another terminal).
  bool dev_tty_is_ours = true;
  // The standard descriptors that are terminals, with the session each is
  // the controlling terminal of (-1: none).
  std::map<int, pid_t> standard_terminals;
  // The standard descriptors opened for writing only.
  std::set<int> write_only;
  // The standard descriptors that are the master side of a pseudo-terminal
  // (of a session that has no foreground group).
  std::set<int> pty_masters;
  // The descriptor the wait is expected to use.
  int wait_fd = terminal_fd;
  // The terminal's foreground process group; -1 once the terminal is no
  // longer our controlling terminal, as when its session leader has gone.
  pid_t foreground_group = our_group;
  termios settings = cooked_settings();
  // The system can give the wait a watch for held-back signals; false: it
  // has none, or no descriptor is left for one.
  bool signal_watch_opens = INTERESSE_HAVE_SIGNALFD != 0;
  std::deque<Sleep> sleeps;
  // Bytes that follow a key's first bytes, one chunk per wait for the rest
  // or look for it; an empty chunk is a look that finds nothing.
  std::deque<std::string> later_bytes;
  // Bytes that arrive just after the first read.
  std::string arriving_after_the_key;
  // Failures the next calls give, by call name ("read", "tcsetattr",
  // "wait" for the sleep, "wait for the rest" for the short wait after a
  // key's first bytes..., and "sigaction TERM" for one signal's); 0 lets
  // that call succeed.
  std::map<std::string, std::deque<int>> errors;
  // Runs while the process is stopped by SIGTSTP, SIGTTIN, SIGTTOU or
  // SIGSTOP (a shell at work); SIGCONT follows.
  std::function<void(FakeSystem&)> while_stopped = [](FakeSystem&) {};
  // Run once each, before it takes effect: at the first change of the
  // settings to raw ones, and at the first that gives the saved ones back.
  std::function<void(FakeSystem&)> as_it_goes_raw;
  std::function<void(FakeSystem&)> as_the_settings_go_back;
  // Runs after each signal the process sends itself.
  std::function<void(FakeSystem&, int signal)> at_raise = [](FakeSystem&, int) {};
  // Runs as each handler is entered, before it runs: the kernel has taken
  // the signal, and holds back what the handler's mask holds back.
  std::function<void(FakeSystem&, int signal)> at_handler_entry = [](FakeSystem&, int) {};
  // Runs at each change of a signal's disposition, once it has taken effect.
  std::function<void(FakeSystem&, int signal, void (*handler)(int))> at_disposition_change =
      [](FakeSystem&, int, void (*)(int)) {};
  // Runs once, as the first pause ends, once its mask is gone.
  std::function<void(FakeSystem&)> as_the_first_pause_ends;
  // Runs once, during the first wait for the rest of a key.
  std::function<void(FakeSystem&)> while_the_rest_comes;
  // Runs as each call of the wait's begins, with the call's name.
  std::function<void(FakeSystem&, const std::string& call)> at_call = [](FakeSystem&,
                                                                         const std::string&) {};

  // What the wait did: "set raw", "set saved", "read", "raise TERM...",
  // "ended by TERM"... Nothing is logged once the process has ended: a real
  // one would do nothing more.
  Log log;
  termios raw_settings{};
  int sleeps_with_signals_unheld = 0;
  int handlers_on_the_process_stack = 0;
  // The most handlers that ran nested in one another.
  int deepest_handler_nesting = 0;
  int reads_with_signals_held = 0;
  // The standard descriptors the wait asked whether they are our terminal.
  std::set<int> standard_descriptors_looked_at;

  // Whether a handler of the wait's is running.
  [[nodiscard]] bool in_a_handler() const { return handlers_running_ > 0; }
  [[nodiscard]] bool signal_watch_is_open() const { return watch_open_; }
  [[nodiscard]] const Signals& held_back() const { return held_back_; }

  void set_disposition(int signal, void (*handler)(int)) { actions_[signal].sa_handler = handler; }
  [[nodiscard]] void (*disposition(int signal))(int) { return actions_.at(signal).sa_handler; }
  // Every signal's, by number.
  [[nodiscard]] std::map<int, void (*)(int)> dispositions() const;

  // The program's output goes out: when, in the log, it did.
  void deliver_output();
  int output_delivered_at = -1;

  void record(std::string entry);

  // A signal sent to the process: held back while the mask holds it, or
  // while the process is stopped (until SIGCONT, which continues it),
  // delivered at once otherwise. As in the kernel, SIGCONT drops the stop
  // signals held back, and a stop signal drops a SIGCONT held back.
  void send(int signal);

  // The settings as the log names them: "saved" (those the wait found and
  // gives back), "raw", or "other".
  [[nodiscard]] std::string describe(const termios& mode) const;

  // The system calls, as the wait makes them through fake_calls.
  int open_terminal();
  int close(int fd);
  int status_flags(int fd) const;
  pid_t tcgetpgrp(int fd);
  bool is_pty_master(int fd);
  int tcgetattr(int fd, termios* mode);
  int tcsetattr(int fd, int when, const termios* mode);
  // Drops the input not read yet.
  int tcflush(int fd, int queue);
  int wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                       const sigset_t* sleep_mask);
  int clock_gettime(clockid_t clock, timespec* time) const;
  ssize_t read(int fd, void* into, std::size_t size);
  int sigaction(int signal, const struct sigaction* action, struct sigaction* old_action);
  int sigprocmask(int how, const sigset_t* set, sigset_t* old_set);
  int sigpending(sigset_t* set);
  int open_signal_watch(const sigset_t& signals);
  int sigaltstack(const stack_t* stack, stack_t* old_stack);
  // kill(getpid(), signal).
  int raise(int signal);

  // Input typed before the wait begins.
  void typed_before(const std::string& bytes) { pending_ += bytes; }
  // A hung-up terminal: reads give the end of file instead of "try again".
  void hang_up_reads() { reads_of_nothing_give_end_ = true; }
  [[nodiscard]] const std::string& unread() const { return pending_; }
  [[nodiscard]] bool ended() const { return ended_by_ != 0; }
  // The signal that ended the process; 0 while it lives.
  [[nodiscard]] int ended_by() const { return ended_by_; }
  [[nodiscard]] const stack_t& alternate_stack() const { return alternate_stack_; }

 private:
  void called(const std::string& call);
  // The wait for the rest of a key, or a look for it where nothing can
  // watch the terminal: signals cannot end either.
  int wait_for_the_rest(pollfd* terminal, const timespec& time_limit);
  // A sleep that signals may end, watching the terminal or not (a pause).
  int sleep(pollfd* terminal, pollfd* watch, const timespec* time_limit,
            const sigset_t& sleep_mask);
  // One scripted sleep, with the mask of the sleep in force.
  int scripted_sleep(pollfd* terminal, pollfd* watch, const timespec* time_limit);
  // Whether a watched signal waits: the watch is then readable.
  bool watch_is_ready(pollfd* watch);
  bool fails(const std::string& call);
  void deliver(int signal);
  void run_handler(int signal, const struct sigaction& action);
  void stop_by(int signal);
  // A later chunk of a key's bytes, if any, arrives: true if any bytes did.
  bool later_bytes_arrive();
  // Delivers the signals held back that the mask now lets in; true if any
  // was.
  bool deliver_let_in();
  // Sets the mask a sleep has and delivers what it lets in: a sleep ends at
  // once when a signal was waiting for it.
  bool sleep_with_mask(const Signals& sleep_mask);
  // The sleep ends: the mask goes back to what it was before it, as a
  // handler that ended it may have changed it.
  void wake_up();
  // Another process group has the terminal; once it is no longer our
  // controlling terminal, or has no foreground group, no group of ours is
  // in the background of it.
  [[nodiscard]] bool in_background() const;
  [[nodiscard]] bool is_caught(int signal) const;
  // What the terminal does when a process group in the background changes
  // its settings: SIGTTOU stops the group, unless it is ignored or held
  // back. Continued, the call is interrupted if SIGCONT is caught, and made
  // again otherwise.
  bool stopped_for_touching_from_the_background();
  // Whether the mask holds back every signal the wait catches now.
  [[nodiscard]] bool holds_caught_signals(const Signals& mask) const;
  // What the terminal does to a read from a process group in the
  // background: SIGTTIN stops the group; ignored or held back, the read
  // fails with EIO. Continued, the read is interrupted by SIGCONT.
  ssize_t read_in_background();

  std::map<int, struct sigaction> actions_;
  Signals mask_;
  Signals held_back_;
  // During a sleep with a mask of its own: the mask the process returns to
  // when the sleep ends, which a handler that ends it may change.
  std::optional<Signals> mask_after_the_sleep_;
  bool first_handler_in_ = false;
  bool watch_open_ = false;
  Signals watched_;
  std::chrono::nanoseconds clock_{std::chrono::hours(1)};
  int handlers_running_ = 0;
  int handlers_run_ = 0;
  // Set member by member: the fields are in another order on MIPS.
  stack_t alternate_stack_{};
  bool stopped_ = false;
  int ended_by_ = 0;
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

// Where the system can watch held-back signals (signalfd), and where it
// cannot, or no descriptor is left for the watch: a stop request and the
// numbers the C library keeps take another road there, and every promise
// holds on both. Only the second where the build has no watch.
std::vector<bool> watch_cases();

// Names the cases of a test that takes watch_cases().
struct WatchCaseName {
  static std::string of(bool watch) { return watch ? "WithAWatch" : "WithoutAWatch"; }
  std::string operator()(const ::testing::TestParamInfo<bool>& info) const {
    return of(info.param);
  }
};

// Runs the key wait against the fake, the program's output delivered to it.
int wait_at(FakeSystem& system);

// Whether the entries are in the log in this order, with any others
// between them: the calls that matter, where the rest may change.
::testing::AssertionResult in_order(const Log& log, const Log& entries);
// How many times the entry is in the log.
long times(const Log& log, const std::string& entry);

// Every key wait test runs against a fake of its own.
class KeyWaitTest : public ::testing::Test {
 protected:
  int wait() { return wait_at(system_); }

  // The dispositions are the ones from before the wait.
  void expect_dispositions_back();

  FakeSystem system_;
};

}  // namespace interesse::platform::key_wait_testing
