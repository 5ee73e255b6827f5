#include "key_wait_posix.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "controlling_terminal_posix.hpp"
#include "key_bytes_posix.hpp"
#include "key_wait.hpp"
#include "raw_terminal_posix.hpp"
#include "signal_catcher_posix.hpp"

namespace interesse::platform {

namespace {

// How long the rest of a key may take to follow its first bytes. A terminal
// sends a key's bytes together; over a network they may come apart.
constexpr timespec rest_of_key_time{0, 100'000'000};
// Where nothing can watch the terminal, it is read this often for the rest,
// as many times as fit in rest_of_key_time.
constexpr timespec rest_of_key_look{0, 10'000'000};
constexpr long rest_of_key_looks = rest_of_key_time.tv_nsec / rest_of_key_look.tv_nsec;
constexpr std::size_t max_key_bytes = 32;

// How much stack the wait may use below KeyWait::run() once the terminal is
// raw: its loop, the system calls it makes through the C library (the
// sleep and the wait for the rest of a key go deepest), giving the settings
// back and the catcher's end. On the release build the raw wait goes some
// 3,500 bytes less deep; the rest is room for other compilers and C
// libraries.
constexpr std::size_t stack_for_the_raw_wait = 4096;

// Makes the stack reach stack_for_the_raw_wait below the caller, before the
// terminal goes raw. With a small RLIMIT_STACK the wait could otherwise go
// raw with room for all it did before, then meet the limit in its sleep or
// its read: the kernel would end the process by SIGSEGV with the terminal
// raw. Here the block's pages are written, and stay the process's once
// written; where the limit does not allow them, SIGSEGV ends the process
// here, with the settings as they were. The block's address goes to a
// system call (which only reads the signal mask into it), so that the
// compiler keeps the whole block and the writes.
[[gnu::noinline]] void reach_the_stack_the_raw_wait_needs(const TerminalCalls& calls) noexcept {
  std::array<sigset_t, stack_for_the_raw_wait / sizeof(sigset_t)> block{};
  static_cast<void>(calls.sigprocmask(SIG_BLOCK, nullptr, block.data()));
}

// What a look at the terminal found.
enum class Input {
  // A key was read: the wait ends with it.
  key,
  // No key yet, or the look was interrupted: look at the signals, then
  // wait again.
  none_yet,
  // The terminal hung up or cannot give a key any more: the wait ends with
  // no key.
  ended,
};

class KeyWait {
 public:
  KeyWait(int fd, bool reads_block, const TerminalCalls& calls) noexcept
      : fd_(fd), reads_block_(reads_block), calls_(&calls), catcher_(calls), terminal_(fd, calls) {}

  // Waits for the key; the terminal has its settings back when this returns.
  // Without a handler for every signal it must catch, the wait does not
  // make the terminal raw at all: one of those signals could end the
  // process and leave it so.
  int run() noexcept {
    if (!catcher_.catches_all()) {
      return no_key;
    }
    reach_the_stack_the_raw_wait_needs(*calls_);
    const int key = wait();
    terminal_.leave();
    return key;
  }

 private:
  int wait() noexcept {
    for (;;) {
      const NextStep next = act_on_arrived_signals();
      if (next == NextStep::end) {
        return no_key;
      }
      if (next == NextStep::look_again) {
        continue;
      }
      const SettingsChange entered = terminal_.enter();
      if (entered == SettingsChange::failed) {
        return no_key;
      }
      if (entered == SettingsChange::interrupted) {
        continue;
      }
      int key = no_key;
      const Input input =
          entered == SettingsChange::background ? read_in_background(key) : wait_for_input(key);
      if (input != Input::none_yet) {
        return key;
      }
    }
  }

  // What the wait does next after looking at the signals that arrived.
  enum class NextStep {
    // Nothing that calls for more: go raw (again) and wait for the key.
    wait_on,
    // The process was stopped and is continued: look at the signals again
    // first, since more may have come meanwhile.
    look_again,
    // An ending signal came: the wait ends, and the signal acts once the
    // terminal is given back.
    end,
  };

  NextStep act_on_arrived_signals() noexcept {
    if (SignalCatcher::ending_signal_noted()) {
      return NextStep::end;
    }
    const Signals arrived = SignalCatcher::take_job_control_signals();
    const Signals stops = stop_requests_among(arrived);
    if (stops.any()) {
      // Stopped from outside: the terminal goes back to whoever takes it
      // while the program is stopped; the wait enters raw mode afresh.
      terminal_.leave();
      catcher_.stop_process(stops);
      return NextStep::look_again;
    }
    if (arrived.test(SIGCONT)) {
      terminal_.enter_again();
    }
    return NextStep::wait_on;
  }

  Input wait_for_input(int& key) noexcept {
    pollfd terminal{fd_, POLLIN, 0};
    const int ready = catcher_.sleep_until_ready(terminal);
    if (ready < 0 && errno == EINTR) {
      return Input::none_yet;
    }
    if (ready < 0) {
      // Nothing can watch the terminal now (ENOMEM; or a descriptor from
      // FD_SETSIZE on, where only pselect is there): sleep a moment instead.
      // A terminal whose reads do not block is read all the same, which
      // also tells a hang-up. One whose reads block is read only once the
      // wait can tell that a key is there: a signal that came between the
      // sleep and the read would not end the read, and so not the wait,
      // until a key.
      catcher_.pause();
      return reads_block_ ? Input::none_yet : read_key(key);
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
    if (got < 0 && errno == EAGAIN) {
      // The read went through from the background and found nothing (the
      // terminal has no foreground group): sleep until there is something
      // to read or a signal comes, rather than read again at once.
      pollfd terminal{fd_, POLLIN, 0};
      if (catcher_.sleep_until_ready(terminal) < 0 && errno != EINTR) {
        catcher_.pause();
      }
      return Input::none_yet;
    }
    if (got < 0 && errno == EINTR) {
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
      const ssize_t more = read_more_of_the_key(bytes.data() + size, bytes.size() - size);
      if (more <= 0) {
        break;
      }
      size += static_cast<std::size_t>(more);
    }
    return Input::key;
  }

  // Reads what follows a key's first bytes within rest_of_key_time; 0 or
  // less when nothing came, or a signal did.
  ssize_t read_more_of_the_key(unsigned char* into, std::size_t room) noexcept {
    pollfd terminal{fd_, POLLIN, 0};
    const int ready = calls_->wait_until_ready(&terminal, 1, &rest_of_key_time, nullptr);
    if (ready > 0) {
      return calls_->read(fd_, into, room);
    }
    if (ready == 0 || errno == EINTR || reads_block_) {
      return 0;
    }
    // Nothing can watch the terminal (a descriptor from FD_SETSIZE on, where
    // only pselect is there): read it every moment instead, for as long. It
    // is /dev/tty here, whose reads do not block.
    for (long look = 0; look < rest_of_key_looks; ++look) {
      if (calls_->wait_until_ready(nullptr, 0, &rest_of_key_look, nullptr) < 0) {
        return 0;
      }
      const ssize_t more = calls_->read(fd_, into, room);
      if (more >= 0 || errno != EAGAIN) {
        return more;
      }
    }
    return 0;
  }

  int fd_;
  bool reads_block_;
  const TerminalCalls* calls_;
  SignalCatcher catcher_;
  // Declared after the catcher so that it is left before the catcher puts
  // the dispositions back: an ending signal then finds the terminal given
  // back already.
  RawTerminal terminal_;
};

}  // namespace

int wait_for_key(void (*deliver_output)(), const TerminalCalls& calls) noexcept {
  // Whatever ends the process from here on, what it wrote is out already.
  deliver_output();
  const ControllingTerminal terminal(calls);
  if (terminal.fd() < 0) {
    // No controlling terminal (a service, a CI job): no key can come.
    return no_key;
  }
  // When the wait goes, the terminal has its settings back first; then the
  // signals that came during it, also after the key, do what they would
  // have done without it: an ending signal ends the process (what the
  // program wrote was delivered before the wait), a stop request stops it.
  KeyWait wait(terminal.fd(), terminal.reads_block(), calls);
  return wait.run();
}

}  // namespace interesse::platform
