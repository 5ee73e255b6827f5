#include "key_wait_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>

#include "key_wait.hpp"
#include "standard_streams.hpp"

namespace interesse {

int _getch() noexcept {
  // A signal that ends the wait ends the program before standard output's
  // last flush; what the program wrote is delivered first.
  return platform::wait_for_key(platform::terminal_calls, [] { static_cast<void>(cout.flush()); });
}

namespace platform {

namespace {

int open_controlling_terminal() {
  // Non-blocking: the wait sleeps in ppoll, where signals can reach it, and
  // a read finds only what is there. If standard input or output is closed
  // the terminal takes its descriptor number; nothing uses those during the
  // wait, and it is closed again before the program goes on.
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);  // NOLINT(*-vararg)
}

// The signals whose default action ends the process, other than those that
// report a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGSYS, SIGTRAP), which are left to their default action. The
// real-time signals are added to these at run time.
constexpr std::array fixed_ending_signals{
    SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
    SIGPIPE,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Calls act with each signal the wait catches: the ending ones, the stop
// request from outside, and the resumption after any stop.
template <typename Act>
void for_each_caught_signal(Act act) noexcept {
  for (const int signal : fixed_ending_signals) {
    act(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    act(signal);
  }
  act(SIGTSTP);
  act(SIGCONT);
}

using Signals = std::bitset<NSIG>;

// The ending signals among some caught ones.
Signals ending_among(Signals signals) noexcept { return signals.reset(SIGTSTP).reset(SIGCONT); }

// The caught signals that arrived and are not dealt with yet, one flag
// each. A signal handler can reach nothing but static storage, so this is
// the one piece of state the wait keeps there.
std::array<std::atomic<bool>, NSIG> arrived_signals{};
static_assert(std::atomic<bool>::is_always_lock_free, "safe to touch in a signal handler");

void note_signal(int signal) { arrived_signals[static_cast<std::size_t>(signal)].store(true); }

bool any_signal_arrived() noexcept {
  return std::ranges::any_of(arrived_signals,
                             [](const std::atomic<bool>& arrived) { return arrived.load(); });
}

// Catches the caught signals for as long as it lives, each handler only
// noting its signal, and puts back the dispositions it found when it goes.
class SignalCatcher {
 public:
  explicit SignalCatcher(const TerminalCalls& calls) noexcept : calls_(&calls) {
    static_cast<void>(take_arrived());
    sigemptyset(&caught_set_);
    static_cast<void>(calls.sigprocmask(SIG_SETMASK, nullptr, &mask_found_));
    for_each_caught_signal([this](int signal) {
      struct sigaction& found = found_[static_cast<std::size_t>(signal)];
      if (calls_->sigaction(signal, nullptr, &found) != 0 || is_ignored(found)) {
        // A program started with SIGHUP ignored (nohup) keeps ignoring it.
        return;
      }
      catch_signal(signal);
      sigaddset(&caught_set_, signal);
    });
  }

  ~SignalCatcher() {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&caught_set_, signal) == 1) {
        static_cast<void>(
            calls_->sigaction(signal, &found_[static_cast<std::size_t>(signal)], nullptr));
      }
    }
  }

  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;
  SignalCatcher(SignalCatcher&&) = delete;
  SignalCatcher& operator=(SignalCatcher&&) = delete;

  // The signals noted since the last look; they are forgotten here.
  [[nodiscard]] static Signals take_arrived() noexcept {
    Signals arrived;
    for (std::size_t signal = 0; signal < arrived_signals.size(); ++signal) {
      if (arrived_signals[signal].exchange(false)) {
        arrived.set(signal);
      }
    }
    return arrived;
  }

  // Sleeps until the terminal has input or a caught signal arrives. The
  // caught signals are held back from before the look at what arrived until
  // the sleep has begun, so none can come in between and go unseen until a
  // key is pressed. Returns ppoll's result, or 0 when a signal was there.
  int sleep_until_ready(pollfd& terminal) const noexcept {
    static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &caught_set_, nullptr));
    int ready = 0;
    if (!any_signal_arrived()) {
      ready = calls_->ppoll(&terminal, 1, nullptr, &mask_found_);
    }
    const int error = errno;
    static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &mask_found_, nullptr));
    errno = error;
    return ready;
  }

  // Sleeps a moment, or less if a caught signal arrives, watching no
  // descriptor: for when ppoll cannot watch the terminal.
  void pause() const noexcept {
    static constexpr timespec moment{0, 20'000'000};
    static_cast<void>(calls_->sigprocmask(SIG_BLOCK, &caught_set_, nullptr));
    if (!any_signal_arrived()) {
      static_cast<void>(calls_->ppoll(nullptr, 0, &moment, &mask_found_));
    }
    static_cast<void>(calls_->sigprocmask(SIG_SETMASK, &mask_found_, nullptr));
  }

  // Stops the process as SIGTSTP would have without the catcher; returns
  // once it is continued.
  void stop_process() const noexcept {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    static_cast<void>(calls_->sigaction(SIGTSTP, &by_default, nullptr));
    static_cast<void>(calls_->raise(SIGTSTP));
    catch_signal(SIGTSTP);
  }

 private:
  static bool is_ignored(const struct sigaction& action) noexcept {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
  }

  void catch_signal(int signal) const noexcept {
    struct sigaction noting {};
    noting.sa_handler = note_signal;
    sigemptyset(&noting.sa_mask);
    // No SA_RESTART: a signal must interrupt a tcsetattr that waits for a
    // background process to be let at the terminal, so the wait sees it.
    noting.sa_flags = 0;
    static_cast<void>(calls_->sigaction(signal, &noting, nullptr));
  }

  const TerminalCalls* calls_;
  std::array<struct sigaction, NSIG> found_{};
  sigset_t caught_set_{};
  sigset_t mask_found_{};
};

// Every byte goes to the program as typed: no line editing, no echo, no
// signal keys (Ctrl-C, Ctrl-Z, Ctrl-\ are keys like any other), no flow
// control (Ctrl-S, Ctrl-Q), and no carriage return dropped or translated.
termios raw_mode(termios mode) noexcept {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

enum class Outcome { done, interrupted, failed, background };

// The terminal's raw mode as a pair: entered over the settings in force,
// left by putting exactly those back. Entering or leaving twice is harmless,
// and it is left when it goes. The settings belong to whoever is in the
// foreground: from the background they are neither changed nor given back,
// and no typed input is dropped.
class RawTerminal {
 public:
  RawTerminal(int fd, const TerminalCalls& calls) noexcept : fd_(fd), calls_(&calls) {}
  ~RawTerminal() { leave(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  RawTerminal(RawTerminal&&) = delete;
  RawTerminal& operator=(RawTerminal&&) = delete;

  // Takes the settings in force as the ones to give back and makes the
  // terminal raw. Flushing drops the keys typed before the wait: they are
  // not the key. Interrupted when a signal came first; background when
  // another process group has the terminal.
  Outcome enter() noexcept {
    if (!in_foreground()) {
      // Whoever has the terminal now has set it up; ours are not the
      // settings to give back any more.
      raw_ = false;
      return Outcome::background;
    }
    if (raw_) {
      return Outcome::done;
    }
    if (calls_->tcgetattr(fd_, &found_) != 0) {
      return errno == EINTR ? Outcome::interrupted : Outcome::failed;
    }
    const Outcome outcome = make_raw();
    raw_ = outcome == Outcome::done;
    return outcome;
  }

  // Raw again over the settings found before, after a stop that the wait did
  // not see coming (SIGSTOP): whoever had the terminal meanwhile may have
  // changed its settings.
  void enter_again() noexcept {
    if (raw_ && in_foreground()) {
      static_cast<void>(make_raw());
    }
  }

  // Puts back the settings found, dropping what is still unread, so that no
  // byte of the key reaches the next reader. A hung-up terminal cannot take
  // them and is left as it is.
  void leave() noexcept {
    if (!raw_) {
      return;
    }
    raw_ = false;
    if (!in_foreground()) {
      return;
    }
    while (calls_->tcsetattr(fd_, TCSAFLUSH, &found_) != 0 && errno == EINTR) {
    }
  }

 private:
  [[nodiscard]] bool in_foreground() const noexcept {
    const pid_t foreground = calls_->tcgetpgrp(fd_);
    return foreground >= 0 && foreground == calls_->getpgrp();
  }

  Outcome make_raw() noexcept {
    const termios raw = raw_mode(found_);
    if (calls_->tcsetattr(fd_, TCSAFLUSH, &raw) != 0) {
      return errno == EINTR ? Outcome::interrupted : Outcome::failed;
    }
    return Outcome::done;
  }

  int fd_;
  const TerminalCalls* calls_;
  termios found_{};
  bool raw_ = false;
};

constexpr unsigned char escape = 0x1B;

// An escape sequence: ESC [ (parameters and intermediates) final byte,
// ESC O and one byte, or ESC and one byte (a key with Alt).
bool is_whole_escape_sequence(std::span<const unsigned char> bytes) noexcept {
  if (bytes.size() < 2) {
    return false;
  }
  if (bytes[1] == '[') {
    return std::ranges::any_of(bytes.subspan(2),
                               [](unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; });
  }
  if (bytes[1] == 'O') {
    return bytes.size() >= 3;
  }
  return true;
}

// How many bytes a UTF-8 character has, from its first byte; 1 for ASCII and
// for a byte that cannot start one.
std::size_t utf8_length(unsigned char first) noexcept {
  if (first >= 0xC2 && first <= 0xDF) {
    return 2;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    return 3;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    return 4;
  }
  return 1;
}

// How long the rest of a key may take to follow its first bytes. A terminal
// sends a key's bytes together; over a network they may come apart.
constexpr timespec rest_of_key_time{0, 100'000'000};
constexpr std::size_t max_key_bytes = 32;

enum class Input { key, none_yet, ended };

class KeyWait {
 public:
  KeyWait(int fd, const TerminalCalls& calls) noexcept
      : fd_(fd), calls_(&calls), catcher_(calls), terminal_(fd, calls) {}

  // Waits for the key; the terminal has its settings back when this returns.
  int run() noexcept {
    const int key = wait();
    terminal_.leave();
    return key;
  }

  // The ending signals that came during the wait.
  [[nodiscard]] Signals ending_signals_noted() const noexcept { return ending_noted_; }

 private:
  int wait() noexcept {
    for (;;) {
      const Turn turn = act_on_arrived_signals();
      if (turn == Turn::end) {
        return no_key;
      }
      if (turn == Turn::look_again) {
        continue;
      }
      const Outcome entered = terminal_.enter();
      if (entered == Outcome::failed) {
        return no_key;
      }
      if (entered == Outcome::interrupted) {
        continue;
      }
      int key = no_key;
      const Input input =
          entered == Outcome::background ? read_in_background(key) : wait_for_input(key);
      if (input != Input::none_yet) {
        return key;
      }
    }
  }

  // What the wait does next after looking at the signals that arrived.
  enum class Turn { wait_on, look_again, end };

  Turn act_on_arrived_signals() noexcept {
    const Signals arrived = SignalCatcher::take_arrived();
    const Signals ending = ending_among(arrived);
    if (ending.any()) {
      ending_noted_ = ending;
      return Turn::end;
    }
    if (arrived.test(SIGTSTP)) {
      // Stopped from outside: the terminal goes back to whoever takes it
      // while the program is stopped; the wait enters raw mode afresh.
      terminal_.leave();
      catcher_.stop_process();
      return Turn::look_again;
    }
    if (arrived.test(SIGCONT)) {
      terminal_.enter_again();
    }
    return Turn::wait_on;
  }

  Input wait_for_input(int& key) noexcept {
    pollfd terminal{fd_, POLLIN, 0};
    const int ready = catcher_.sleep_until_ready(terminal);
    if (ready < 0 && errno == EINTR) {
      return Input::none_yet;
    }
    if (ready < 0) {
      // ppoll cannot watch the terminal (EINVAL when no descriptor may be
      // open at all, ENOMEM): sleep a moment instead, then look for a key
      // all the same. The read also tells a hang-up.
      catcher_.pause();
      return read_key(key);
    }
    if (ready == 0) {
      return Input::none_yet;
    }
    if ((terminal.revents & POLLIN) != 0) {
      return read_key(key);
    }
    // Hung up, or no longer a terminal to read: no key can ever come.
    return Input::ended;
  }

  // Another process group has the terminal. A read from the background is
  // what job control is for: it stops the process group by SIGTTIN until
  // the shell brings it to the foreground, and fails with EIO when SIGTTIN
  // is ignored or the group is orphaned, so that the wait ends as on a
  // hang-up. Once continued, the read is interrupted by SIGCONT and the wait
  // looks again.
  Input read_in_background(int& key) noexcept {
    unsigned char byte = 0;
    const ssize_t got = calls_->read(fd_, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      return Input::none_yet;
    }
    if (got <= 0) {
      return Input::ended;
    }
    key = byte;
    return Input::key;
  }

  // Reads the key's bytes: what is there now and, while that is only the
  // start of a longer key, what follows it shortly.
  Input read_key(int& key) noexcept {
    std::array<unsigned char, max_key_bytes> bytes{};
    const ssize_t got = calls_->read(fd_, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      return Input::none_yet;
    }
    if (got <= 0) {
      // End of file or an error (EIO): the terminal has hung up.
      return Input::ended;
    }
    key = bytes[0];
    auto size = static_cast<std::size_t>(got);
    while (size < bytes.size() && !is_whole_key({bytes.data(), size})) {
      pollfd terminal{fd_, POLLIN, 0};
      if (calls_->ppoll(&terminal, 1, &rest_of_key_time, nullptr) <= 0) {
        break;
      }
      const ssize_t more = calls_->read(fd_, bytes.data() + size, bytes.size() - size);
      if (more <= 0) {
        break;
      }
      size += static_cast<std::size_t>(more);
    }
    return Input::key;
  }

  int fd_;
  const TerminalCalls* calls_;
  SignalCatcher catcher_;
  // Declared after the catcher so that it is left before the catcher puts
  // the dispositions back: an ending signal then finds the terminal given
  // back already.
  RawTerminal terminal_;
  Signals ending_noted_;
};

// Lets the signals that came during the wait do what they would have done
// without it, now that the terminal is given back and the dispositions are
// the ones found: ending signals end the process, once what the program
// wrote is delivered; a stop request stops it.
void act_on(const Signals& signals, const TerminalCalls& calls, void (*deliver_output)()) noexcept {
  if (ending_among(signals).any() && deliver_output != nullptr) {
    deliver_output();
  }
  for_each_caught_signal([&](int signal) {
    if (signal != SIGCONT && signals.test(static_cast<std::size_t>(signal))) {
      static_cast<void>(calls.raise(signal));
    }
  });
}

// The terminal to wait at: /dev/tty, or else a standard descriptor that is
// the controlling terminal (with no descriptor left to open, or in a
// container without /dev/tty). A descriptor that is some other terminal is
// not ours to wait at.
class Terminal {
 public:
  explicit Terminal(const TerminalCalls& calls) noexcept
      : calls_(&calls), fd_(calls.open_terminal()), owned_(fd_ >= 0) {
    if (owned_) {
      return;
    }
    const pid_t session = calls.getsid(0);
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (session >= 0 && calls.isatty(standard) == 1 && calls.tcgetsid(standard) == session) {
        fd_ = standard;
        return;
      }
    }
  }
  ~Terminal() {
    if (owned_) {
      static_cast<void>(calls_->close(fd_));
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  // The descriptor, or -1 when the process has no controlling terminal.
  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  const TerminalCalls* calls_;
  int fd_;
  bool owned_;
};

}  // namespace

const TerminalCalls terminal_calls{open_controlling_terminal,
                                   ::close,
                                   ::isatty,
                                   ::tcgetsid,
                                   ::getsid,
                                   ::tcgetpgrp,
                                   ::getpgrp,
                                   ::tcgetattr,
                                   ::tcsetattr,
                                   ::ppoll,
                                   ::read,
                                   ::sigaction,
                                   ::sigprocmask,
                                   ::raise};

bool is_whole_key(std::span<const unsigned char> bytes) noexcept {
  if (bytes.empty()) {
    return false;
  }
  if (bytes[0] == escape) {
    return is_whole_escape_sequence(bytes);
  }
  return bytes.size() >= utf8_length(bytes[0]);
}

int wait_for_key(const TerminalCalls& calls, void (*deliver_output)()) noexcept {
  Signals to_act_on;
  int key = no_key;
  {
    const Terminal terminal(calls);
    if (terminal.fd() < 0) {
      // No controlling terminal (a service, a CI job): no key can come.
      return no_key;
    }
    KeyWait wait(terminal.fd(), calls);
    key = wait.run();
    // A signal may also come after the key, while the terminal is given back.
    to_act_on = wait.ending_signals_noted() | SignalCatcher::take_arrived();
  }
  act_on(to_act_on, calls, deliver_output);
  return key;
}

}  // namespace platform

}  // namespace interesse
