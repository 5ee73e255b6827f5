/*
 * Plays the system that wait_for_key runs on: a terminal, its input, signals with their mask and
 * handlers, and a clock that moves without real waiting. wait_at points current at one FakeSystem,
 * and fake_calls forwards the wait's calls to it. A call may first run a test's hook, then meet a
 * scripted error, then change the modelled state. Signals enter through send, which holds them
 * back or passes them to deliver; a change of mask lets held ones in through deliver_let_in. What
 * happens goes into log, which closes once a signal has ended the process.
 */
#include "fake_system.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "key_wait_posix.hpp"
#include "system_extras_posix.hpp"
#include "terminal_calls_posix.hpp"

namespace interesse::platform::key_wait_testing {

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

// deliver looks up a signal left at SIG_DFL here with at(), which throws if there is no entry, so
// a signal that a test sends by default needs one.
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
#ifdef SIGPOLL
      {SIGIO, ends},
#else
      // BSD and macOS: no SIGPOLL, and SIGIO does nothing by default.
      {SIGIO, ignored},
#endif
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
#ifdef SIGINFO
      {SIGINFO, ignored},
#endif
  };
#ifdef SIGRTMIN
  constexpr bool kept_ones_handled = INTERESSE_HAVE_SIGNALFD && INTERESSE_HAVE_REALTIME_SIGNALS;
  for (int signal = 1; signal < SIGRTMIN; ++signal) {
    if (is_kept_by_the_c_library(signal)) {
      table.emplace(signal, kept_ones_handled ? ends_kept_by_the_c_library : out_of_reach);
    }
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    table.emplace(signal, INTERESSE_HAVE_REALTIME_SIGNALS ? ends : out_of_reach);
  }
#endif
  return table;
}

bool is_kept_by_the_c_library(int signal) {
#ifdef SIGRTMIN
  // The kernel's real-time signals start at 32 while the C library's SIGRTMIN may start higher:
  // with 34, signals 32 and 33 are the kept ones.
  constexpr int first_real_time_signal = 32;
  return signal >= first_real_time_signal && signal < SIGRTMIN;
#else
  static_cast<void>(signal);
  return false;
#endif
}

namespace {

std::chrono::nanoseconds as_duration(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

Sleep typed(std::string bytes) { return {Sleep::input, std::move(bytes), 0, {}}; }
Sleep delivered(int signal) { return {Sleep::signal, "", signal, {}}; }

// Starts as a new process would, with no alternate stack and the default action for each signal.
// The entries also let the later actions_.at lookups find signals 1 to NSIG - 1.
FakeSystem::FakeSystem() {
  alternate_stack_.ss_flags = SS_DISABLE;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    actions_[signal] = by_default;
  }
}

std::map<int, void (*)(int)> FakeSystem::dispositions() const {
  std::map<int, void (*)(int)> all;
  for (const auto& [signal, action] : actions_) {
    all.emplace(signal, action.sa_handler);
  }
  return all;
}

// Notes the length of the log at this moment, so a test can tell the entries before the output
// from those after it; -1 means not delivered yet.
void FakeSystem::deliver_output() {
  EXPECT_EQ(output_delivered_at, -1) << "output delivered twice";
  output_delivered_at = static_cast<int>(log.size());
}

void FakeSystem::record(std::string entry) {
  if (!ended()) {
    log.push_back(std::move(entry));
  }
}

namespace {

constexpr std::array stop_signals{SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP};

bool is_stop(int signal) {
  return std::find(stop_signals.begin(), stop_signals.end(), signal) != stop_signals.end();
}

}  // namespace

// As POSIX has it, SIGCONT drops the stops held back and a stop drops a held SIGCONT, even if the
// new signal is itself held back. held_back_ has one bit per signal, so SIGINT sent twice while
// masked is delivered once.
void FakeSystem::send(int signal) {
  const auto number = static_cast<std::size_t>(signal);
  if (signal == SIGCONT) {
    for (const int stop : stop_signals) {
      held_back_.reset(static_cast<std::size_t>(stop));
    }
  } else if (is_stop(signal)) {
    held_back_.reset(SIGCONT);
  }
  if (mask_.test(number) || (stopped_ && signal != SIGCONT)) {
    held_back_.set(number);
    return;
  }
  deliver(signal);
}

std::string FakeSystem::describe(const termios& mode) const {
  if (same_settings(mode, saved_)) {
    return "saved";
  }
  if (same_settings(mode, raw_settings)) {
    return "raw";
  }
  return "other";
}

// Runs before the call does its work, so a test can step in between two calls, for example by
// sending a signal just before a wait starts.
void FakeSystem::called(const std::string& call) { at_call(*this, call); }

int FakeSystem::open_terminal() {
  called("open");
  saved_ = settings;
  return has_terminal ? terminal_fd : (errno = dev_tty_error, -1);
}

int FakeSystem::close(int fd) {
  called("close");
  // Closing the watch is not logged, so "close" in the log stands for the terminal alone. A second
  // close of the watch falls through to the expectation below and fails the test.
  if (fd == watch_fd && watch_open_) {
    watch_open_ = false;
    return 0;
  }
  EXPECT_EQ(fd, terminal_fd);
  record("close");
  return 0;
}

int FakeSystem::status_flags(int fd) const {
  EXPECT_TRUE(standard_terminals.contains(fd)) << "descriptor " << fd;
  return write_only.contains(fd) ? O_WRONLY : O_RDWR;
}

pid_t FakeSystem::tcgetpgrp(int fd) {
  called("tcgetpgrp");
  bool ours = dev_tty_is_ours;
  if (pty_masters.contains(fd)) {
    // A master answers for its other side, whoever asks.
    standard_descriptors_looked_at.insert(fd);
    return no_foreground_group;
  }
  if (fd != terminal_fd) {
    standard_descriptors_looked_at.insert(fd);
    const auto terminal = standard_terminals.find(fd);
    ours = terminal != standard_terminals.end() && terminal->second == our_session;
  }
  // Only our controlling terminal tells its foreground group.
  return ours && foreground_group >= 0 ? foreground_group : (errno = ENOTTY, -1);
}

bool FakeSystem::is_pty_master(int fd) {
  called("is_pty_master");
  return pty_masters.contains(fd);
}

// Any one of ICANON, ECHO and ISIG is enough to count as not raw, so settings that were changed
// before this read become the ones to give back.
int FakeSystem::tcgetattr(int fd, termios* mode) {
  called("tcgetattr");
  EXPECT_EQ(fd, wait_fd);
  if (fails("tcgetattr")) {
    return -1;
  }
  *mode = settings;
  // Read while raw, even with another VMIN, they are not the settings to
  // give back.
  if ((settings.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
    saved_ = settings;
  }
  return 0;
}

int FakeSystem::tcsetattr(int fd, int when, const termios* mode) {
  called("tcsetattr");
  // Counts attempts, and shares its limit with the loop in
  // stopped_for_touching_from_the_background. An endless loop would never return to the test, so
  // the program is ended instead.
  if (++settings_changes_ > max_calls) {
    std::fputs("the wait keeps changing the settings\n", stderr);
    std::abort();
  }
  EXPECT_EQ(fd, wait_fd);
  EXPECT_EQ(when, TCSANOW);
  EXPECT_FALSE(in_background()) << "settings changed from the background";
  const bool giving_back = same_settings(*mode, saved_);
  if (!giving_back) {
    raw_settings = *mode;
  }
  auto& hook = giving_back ? as_the_settings_go_back : as_it_goes_raw;
  if (hook) {
    // The hook is emptied before it runs, so it acts once even if it leads back here. It may move
    // the process to the background: the expectation above is then already past, and SIGTTOU meets
    // the change below.
    std::exchange(hook, nullptr)(*this);
  }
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

int FakeSystem::tcflush(int fd, int queue) {
  called("tcflush");
  EXPECT_EQ(fd, wait_fd);
  EXPECT_EQ(queue, TCIFLUSH);
  EXPECT_FALSE(in_background()) << "input flushed from the background";
  if (stopped_for_touching_from_the_background() || fails("tcflush")) {
    return -1;
  }
  pending_.clear();
  return 0;
}

// The sleep mask decides the kind of wait: one that holds all caught signals is a wait for more
// bytes, which no caught signal ends; any other goes to sleep. Without a terminal among the
// descriptors the wait is only a pause.
int FakeSystem::wait_until_ready(pollfd* fds, nfds_t count, const timespec* time_limit,
                                 const sigset_t* sleep_mask) {
  called("wait");
  pollfd* terminal = nullptr;
  pollfd* watch = nullptr;
  for (nfds_t at = 0; at < count; ++at) {
    fds[at].revents = 0;
    if (fds[at].fd == watch_fd) {
      EXPECT_TRUE(watch_open_) << "a watch that is not open watched";
      watch = &fds[at];
    } else {
      EXPECT_EQ(fds[at].fd, wait_fd);
      terminal = &fds[at];
    }
  }
  EXPECT_NE(sleep_mask, nullptr) << "a wait whose signal mask is whatever it happens to be";
  if (sleep_mask == nullptr) {
    return -1;
  }
  const Signals mask = as_signals(*sleep_mask);
  if (holds_caught_signals(mask)) {
    EXPECT_EQ(watch, nullptr) << "the watch watched while no signal can end the wait";
    EXPECT_NE(time_limit, nullptr) << "a wait no signal can end, without a time limit";
    mask_after_the_sleep_ = mask_;
    mask_ = mask;
    const int ready = wait_for_the_rest(terminal, time_limit == nullptr ? timespec{} : *time_limit);
    // Handlers run by deliver_let_in may change errno, so the wait's own error is put back after
    // them. wake_up has to come first, as its mask decides which held signals get in.
    const int error = errno;
    wake_up();
    deliver_let_in();
    errno = error;
    return ready;
  }
  if (terminal == nullptr) {
    EXPECT_NE(time_limit, nullptr) << "a pause without end";
  }
  return sleep(terminal, watch, time_limit, *sleep_mask);
}

// A scripted error comes first, then the hook, then the bytes. Bytes that come take 1 ms of the
// fake clock; if none come, the whole time limit passes and the result is 0.
int FakeSystem::wait_for_the_rest(pollfd* terminal, const timespec& time_limit) {
  if (terminal != nullptr && fails("wait for the rest")) {
    return -1;
  }
  if (while_the_rest_comes) {
    std::exchange(while_the_rest_comes, nullptr)(*this);
  }
  if (terminal == nullptr) {
    // A look: a pause, then the read finds what came meanwhile.
    clock_ += as_duration(time_limit);
    later_bytes_arrive();
    return 0;
  }
  if (!later_bytes_arrive()) {
    clock_ += as_duration(time_limit);
    return 0;
  }
  clock_ += std::chrono::milliseconds(1);
  terminal->revents = POLLIN;
  return 1;
}

int FakeSystem::sleep(pollfd* terminal, pollfd* watch, const timespec* time_limit,
                      const sigset_t& sleep_mask) {
  const bool pause = terminal == nullptr;
  record(pause ? "pause" : "sleep");
  // The sleep's mask lets in at least one caught signal here, if there are any, so this counts
  // sleeps that open what the process otherwise holds back.
  if (holds_caught_signals(mask_)) {
    ++sleeps_with_signals_unheld;
  }
  if (!pause && fails("wait")) {
    return -1;
  }
  int ready = 0;
  // Signals already held back go first: if the sleep's mask lets one in, the sleep ends with EINTR
  // before the script is touched. A signal sent just before the sleep is thus not lost.
  if (sleep_with_mask(as_signals(sleep_mask))) {
    errno = EINTR;
    ready = -1;
  } else if (watch_is_ready(watch)) {
    ready = 1;
  } else if (!pause) {
    ready = scripted_sleep(terminal, watch, time_limit);
  } else {
    clock_ += as_duration(*time_limit);
  }
  const int error = errno;
  wake_up();
  if (pause) {
    later_bytes_arrive();
    if (as_the_first_pause_ends) {
      std::exchange(as_the_first_pause_ends, nullptr)(*this);
    }
  }
  errno = error;
  return ready;
}

// Like a signalfd, the watch becomes readable only for signals that are held back; one that the
// mask lets in is delivered instead.
bool FakeSystem::watch_is_ready(pollfd* watch) {
  if (watch == nullptr || (held_back_ & watched_).none()) {
    return false;
  }
  watch->revents = POLLIN;
  return true;
}

int FakeSystem::scripted_sleep(pollfd* terminal, pollfd* watch, const timespec* time_limit) {
  for (;;) {
    // Bytes already there end the sleep at once and leave the script's next step for a later
    // sleep.
    if (!pending_.empty()) {
      terminal->revents = POLLIN;
      return 1;
    }
    if (ended()) {
      // The process is gone; the code under test only has to wind down.
      terminal->revents = POLLHUP;
      return 1;
    }
    if (sleeps.empty()) {
      // Ends a wait that would never end: a hung-up terminal forever.
      if (++extra_sleeps_ > max_extra_sleeps) {
        std::fputs("the wait goes on sleeping on a hung-up terminal\n", stderr);
        std::abort();
      }
      ADD_FAILURE() << "the wait slept more often than the test expected";
      terminal->revents = POLLHUP;
      return 1;
    }
    const Sleep sleep = sleeps.front();
    sleeps.pop_front();
    const int handlers_before = handlers_run_;
    if (sleep.meanwhile) {
      sleep.meanwhile(*this);
    }
    // The step's own event is then dropped: the bytes of an input step, for example, do not
    // arrive. A signal step is left to its case below, which checks for handlers itself.
    if (handlers_run_ != handlers_before && sleep.kind != Sleep::signal) {
      errno = EINTR;  // a handler ran meanwhile: it ended the sleep
      return -1;
    }
    switch (sleep.kind) {
      case Sleep::input:
        pending_ += sleep.bytes;
        terminal->revents = POLLIN;
        return 1;
      case Sleep::signal:
        // Once sent, the signal has either been let in, which ends the sleep with EINTR, or is
        // held back. A held one ends the sleep through the watch if it is watched; otherwise the
        // time limit runs out, if there is one.
        send(sleep.signal_number);
        if (handlers_run_ != handlers_before ||
            !held_back_.test(static_cast<std::size_t>(sleep.signal_number)) || ended()) {
          errno = EINTR;  // let in: its handler ran, or it did what it does
          return -1;
        }
        if (watch_is_ready(watch)) {
          return 1;
        }
        if (time_limit != nullptr) {
          clock_ += as_duration(*time_limit);
          return 0;
        }
        continue;  // held back and unseen: the sleep goes on
      case Sleep::interrupted:
        errno = EINTR;
        return -1;
      case Sleep::hang_up:
        terminal->revents = POLLHUP;
        return 1;
      case Sleep::invalid:
        terminal->revents = POLLNVAL;
        return 1;
    }
    return -1;
  }
}

// The waits move clock_ on themselves, so time limits pass without real delay. The value is split
// into whole seconds and the rest: 1500 ms gives 1 s and 500000000 ns.
int FakeSystem::clock_gettime(clockid_t clock, timespec* time) const {
  EXPECT_EQ(clock, CLOCK_MONOTONIC) << "a clock that may go back";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_);
  time->tv_sec = static_cast<time_t>(seconds.count());
  time->tv_nsec = static_cast<long>((clock_ - seconds).count());
  return 0;
}

ssize_t FakeSystem::read(int fd, void* into, std::size_t size) {
  called("read");
  EXPECT_EQ(fd, wait_fd);
  if (++reads_ > max_calls) {
    std::fputs("the wait keeps reading without sleeping\n", stderr);
    std::abort();
  }
  if (ended()) {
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
  // What does not fit stays for the next read: "abc" read with a size of 1 leaves "bc". Bytes in
  // arriving_after_the_key join only afterwards, so this read cannot return them.
  const std::size_t taken = std::min(size, pending_.size());
  pending_.copy(static_cast<char*>(into), taken);
  pending_.erase(0, taken);
  pending_ += std::exchange(arriving_after_the_key, "");
  return static_cast<ssize_t>(taken);
}

// Scripted errors are keyed by signal, so a test can make the change fail for one signal alone.
// The old action is handed out before the new one goes in, and the hook runs after a change, not
// after a mere query.
int FakeSystem::sigaction(int signal, const struct sigaction* action,
                          struct sigaction* old_action) {
  called("sigaction");
  if (is_kept_by_the_c_library(signal)) {
    errno = EINVAL;
    return -1;
  }
  if (fails("sigaction " + signal_name(signal))) {
    return -1;
  }
  if (old_action != nullptr) {
    *old_action = actions_.at(signal);
  }
  if (action != nullptr) {
    actions_.at(signal) = *action;
    if (is_caught(signal) && !first_handler_in_) {
      // As musl does, so that a handler never finds them held back.
      first_handler_in_ = true;
      for (int kept = 1; kept < NSIG; ++kept) {
        if (is_kept_by_the_c_library(kept)) {
          mask_.reset(static_cast<std::size_t>(kept));
        }
      }
    }
    at_disposition_change(*this, signal, action->sa_handler);
  }
  return 0;
}

// The old mask is handed out before the change, and a null set only asks. Signals the new mask
// lets in are delivered before the call returns, so their handlers have run when the caller goes
// on.
int FakeSystem::sigprocmask(int how, const sigset_t* set, sigset_t* old_set) {
  called("sigprocmask");
  if (old_set != nullptr) {
    *old_set = as_sigset(mask_);
  }
  if (set == nullptr) {
    return 0;
  }
  const Signals signals = as_signals(*set);
  if (how == SIG_UNBLOCK) {
    mask_ &= ~signals;
  } else if (how == SIG_BLOCK) {
    mask_ |= signals;
  } else {
    mask_ = signals;
  }
  deliver_let_in();
  return 0;
}

int FakeSystem::sigpending(sigset_t* set) {
  called("sigpending");
  *set = as_sigset(held_back_);
  return 0;
}

int FakeSystem::open_signal_watch(const sigset_t& signals) {
  called("open signal watch");
  EXPECT_FALSE(watch_open_) << "a second watch";
  if (!signal_watch_opens) {
    errno = EMFILE;
    return -1;
  }
  watch_open_ = true;
  watched_ = as_signals(signals);
  return watch_fd;
}

int FakeSystem::sigaltstack(const stack_t* stack, stack_t* old_stack) {
  called("sigaltstack");
  if (old_stack != nullptr) {
    *old_stack = alternate_stack_;
  }
  if (stack != nullptr) {
    alternate_stack_ = *stack;
  }
  return 0;
}

// The entry is logged before send, because a signal that ends the process closes the log. It names
// the terminal's settings at that moment, which shows whether they went back before the signal
// took effect.
int FakeSystem::raise(int signal) {
  called("kill");
  const auto handler = actions_.at(signal).sa_handler;
  record("raise " + signal_name(signal) + " with terminal " + describe(settings) +
         (handler == SIG_DFL ? ", by default" : ", caught"));
  send(signal);
  at_raise(*this, signal);
  return 0;
}

// Each call name has its own queue, and 0 stands for a call that succeeds: {0, EIO} for
// "tcsetattr" lets the first change through and fails the second. With an empty queue the call
// succeeds.
bool FakeSystem::fails(const std::string& call) {
  auto& queue = errors[call];
  if (queue.empty()) {
    return false;
  }
  const int error = queue.front();
  queue.pop_front();
  if (error == 0) {
    return false;
  }
  errno = error;
  record(call + " fails");
  return true;
}

void FakeSystem::deliver(int signal) {
  if (ended()) {
    return;  // a process that has ended gets nothing more
  }
  // A copy, since the handler may itself call sigaction and replace the entry while it runs.
  const struct sigaction action = actions_.at(signal);
  if (action.sa_handler == SIG_IGN) {
    return;
  }
  if (action.sa_handler != SIG_DFL) {
    run_handler(signal, action);
    return;
  }
  switch (signals_by_default().at(signal)) {
    case ByDefault::stops:
      stop_by(signal);
      return;
    case ByDefault::continues:
    case ByDefault::ignored:
      return;
    default:
      if (signal == SIGSTOP) {
        stop_by(signal);
        return;
      }
      record("ended by " + signal_name(signal));
      if (!ended()) {
        ended_by_ = signal;
      }
  }
}

void FakeSystem::run_handler(int signal, const struct sigaction& action) {
  // A handler runs on the alternate stack only if it asks to and there is
  // one; else below whatever the process uses, where a small stack limit
  // may leave no room.
  const bool on_alternate_stack = (action.sa_flags & SA_ONSTACK) != 0 &&
                                  (alternate_stack_.ss_flags & SS_DISABLE) == 0 &&
                                  alternate_stack_.ss_size >= static_cast<std::size_t>(MINSIGSTKSZ);
  if (!on_alternate_stack) {
    ++handlers_on_the_process_stack;
  }
  // The first handler to end a sleep returns to the mask from before the
  // sleep; any other to the mask it interrupted.
  const bool ends_the_sleep = mask_after_the_sleep_.has_value() && handlers_running_ == 0;
  // The context carries the mask to return to. A handler that takes the context may change
  // uc_sigmask, and the mask is read back from there afterwards.
  ucontext_t context{};
  context.uc_sigmask = as_sigset(ends_the_sleep ? *mask_after_the_sleep_ : mask_);
  mask_ |= as_signals(action.sa_mask);
  mask_.set(static_cast<std::size_t>(signal));
  ++handlers_running_;
  ++handlers_run_;
  deepest_handler_nesting = std::max(deepest_handler_nesting, handlers_running_);
  // What that mask still lets in is delivered at once: its handler runs
  // first, nested in this one.
  deliver_let_in();
  at_handler_entry(*this, signal);
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    siginfo_t info{};
    info.si_signo = signal;
    action.sa_sigaction(signal, &info, &context);
  } else {
    action.sa_handler(signal);
  }
  --handlers_running_;
  mask_ = as_signals(context.uc_sigmask);
  // Without this, wake_up would bring back the mask from before the sleep and undo what the
  // handler wrote into the context.
  if (ends_the_sleep) {
    mask_after_the_sleep_ = mask_;
  }
}

void FakeSystem::stop_by(int signal) {
  record("stopped by " + signal_name(signal));
  // Set before the hook, so that send holds back what a test sends during the stop, SIGCONT
  // excepted.
  stopped_ = true;
  while_stopped(*this);
  stopped_ = false;
  // Continued: the other stops held back are dropped, and SIGCONT and what
  // was sent meanwhile are delivered, the lowest signal number first, as
  // the kernel does.
  for (const int stop : stop_signals) {
    held_back_.reset(static_cast<std::size_t>(stop));
  }
  // SIGCONT joins the held signals instead of going straight to deliver, so it keeps its place by
  // number and obeys the mask: on Linux a SIGTERM, 15, sent during the stop comes before SIGCONT,
  // 18.
  held_back_.set(SIGCONT);
  deliver_let_in();
}

// One chunk is used per call, and an empty chunk is a turn in which nothing comes: {"", "x"} lets
// the first wait run out and the second find "x".
bool FakeSystem::later_bytes_arrive() {
  if (later_bytes.empty()) {
    return false;
  }
  const std::string chunk = later_bytes.front();
  later_bytes.pop_front();
  pending_ += chunk;
  return !chunk.empty();
}

bool FakeSystem::deliver_let_in() {
  bool any = false;
  for (int signal = 1; signal < NSIG; ++signal) {
    const auto number = static_cast<std::size_t>(signal);
    if (held_back_.test(number) && !mask_.test(number)) {
      // Cleared before delivery: the same signal sent again while its handler runs sets the bit
      // anew, and clearing it afterwards would lose that one.
      held_back_.reset(number);
      deliver(signal);
      any = true;
    }
  }
  return any;
}

// Changing the mask and letting signals in are one step, as in ppoll. The sleep's mask stays in
// force on return, so wake_up has to follow.
bool FakeSystem::sleep_with_mask(const Signals& sleep_mask) {
  mask_after_the_sleep_ = mask_;
  mask_ = sleep_mask;
  return deliver_let_in();
}

void FakeSystem::wake_up() {
  if (mask_after_the_sleep_) {
    mask_ = *mask_after_the_sleep_;
    mask_after_the_sleep_.reset();
  }
}

bool FakeSystem::in_background() const {
  return foreground_group > 0 && foreground_group != our_group;
}

bool FakeSystem::is_caught(int signal) const {
  const auto handler = actions_.at(signal).sa_handler;
  return handler != SIG_DFL && handler != SIG_IGN;
}

// Touching the terminal from the background sends SIGTTOU, which stops the process by default;
// once continued, the attempt is repeated until the process is in the foreground. If SIGTTOU is
// ignored or held back, the call goes through. With SIGCONT caught, the call ends with EINTR
// instead of being repeated.
bool FakeSystem::stopped_for_touching_from_the_background() {
  while (in_background() && actions_.at(SIGTTOU).sa_handler != SIG_IGN && !mask_.test(SIGTTOU)) {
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

// False also when nothing is caught. With SIGINT and SIGTERM caught, a mask that holds only SIGINT
// gives false.
bool FakeSystem::holds_caught_signals(const Signals& mask) const {
  bool any_caught = false;
  for (const auto& [signal, action] : actions_) {
    if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
      any_caught = true;
      if (!mask.test(static_cast<std::size_t>(signal))) {
        return false;
      }
    }
  }
  return any_caught;
}

// Where SIGTTIN is ignored or held back it cannot stop the process, and the read fails with EIO,
// as POSIX has it. Otherwise the signal is sent and the read ends with EINTR and no bytes, so the
// caller has to read again.
ssize_t FakeSystem::read_in_background() {
  if (actions_.at(SIGTTIN).sa_handler == SIG_IGN || mask_.test(SIGTTIN)) {
    record("read from the background fails");
    errno = EIO;
    return -1;
  }
  send(SIGTTIN);
  errno = EINTR;
  return -1;
}

std::vector<bool> watch_cases() {
  // Even with signalfd the case without a watch is kept, since opening one can fail.
  if (INTERESSE_HAVE_SIGNALFD) {
    return {true, false};
  }
  return {false};
}

namespace {

// The fake the wait's calls go to while wait_at runs: the calls are plain
// functions, as the real ones are.
FakeSystem* current = nullptr;

// The entries are matched to the members of TerminalCalls by position, so their order has to
// follow that struct.
const TerminalCalls fake_calls{
    [] { return current->open_terminal(); },
    [](int fd) { return current->close(fd); },
    [](int fd) { return current->status_flags(fd); },
    [](int fd) { return current->tcgetpgrp(fd); },
    [](int fd) { return current->is_pty_master(fd); },
    [] { return our_group; },
    [](int fd, termios* mode) { return current->tcgetattr(fd, mode); },
    [](int fd, int when, const termios* mode) { return current->tcsetattr(fd, when, mode); },
    [](int fd, int queue) { return current->tcflush(fd, queue); },
    [](pollfd* fds, nfds_t count, const timespec* time_limit, const sigset_t* mask) {
      return current->wait_until_ready(fds, count, time_limit, mask);
    },
    [](clockid_t clock, timespec* time) { return current->clock_gettime(clock, time); },
    [](int fd, void* into, std::size_t size) { return current->read(fd, into, size); },
    [](int signal, const struct sigaction* action, struct sigaction* old_action) {
      return current->sigaction(signal, action, old_action);
    },
    [](int how, const sigset_t* set, sigset_t* old_set) {
      return current->sigprocmask(how, set, old_set);
    },
    [](const sigset_t& signals) { return current->open_signal_watch(signals); },
    [](sigset_t* set) { return current->sigpending(set); },
    [](const stack_t* stack, stack_t* old_stack) { return current->sigaltstack(stack, old_stack); },
    [] { return our_process; },
    [](pid_t pid, int signal) {
      EXPECT_EQ(pid, our_process);
      return current->raise(signal);
    },
};

}  // namespace

int wait_at(FakeSystem& system) {
  EXPECT_EQ(current, nullptr) << "two waits at once";
  current = &system;
  const int key = wait_for_key([] { current->deliver_output(); }, fake_calls);
  current = nullptr;
  return key;
}

::testing::AssertionResult in_order(const Log& log, const Log& entries) {
  // Other entries may lie between the ones looked for: with sleep, read, close in the log, sleep
  // then close is in order and close then sleep is not.
  auto at = log.begin();
  for (const std::string& entry : entries) {
    at = std::find(at, log.end(), entry);
    if (at == log.end()) {
      std::string logged;
      for (const std::string& logged_entry : log) {
        logged += "\n  " + logged_entry;
      }
      return ::testing::AssertionFailure()
             << "\"" << entry << "\" is not in the log where expected; the log:" << logged;
    }
    // Steps past the match, so an entry listed twice must be logged twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

long times(const Log& log, const std::string& entry) {
  return std::count(log.begin(), log.end(), entry);
}

// Fits a system whose signals began at their defaults with nothing held back, since it compares
// with that state and not with a remembered one.
void KeyWaitTest::expect_dispositions_back() {
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(system_.disposition(signal), SIG_DFL) << signal_name(signal);
  }
  sigset_t mask;
  EXPECT_EQ(system_.sigprocmask(SIG_SETMASK, nullptr, &mask), 0);
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&mask, signal), 0) << signal_name(signal) << " left held back";
  }
  EXPECT_NE(system_.alternate_stack().ss_flags & SS_DISABLE, 0) << "alternate stack left";
  EXPECT_FALSE(system_.signal_watch_is_open()) << "the signal watch left open";
}

}  // namespace interesse::platform::key_wait_testing
