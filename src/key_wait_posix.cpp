#include "key_wait_posix.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>

#include "controlling_terminal_posix.hpp"
#include "key_bytes_posix.hpp"
#include "key_wait.hpp"
#include "raw_terminal_posix.hpp"
#include "signal_catcher_posix.hpp"

namespace interesse::platform {

namespace {

using std::chrono::nanoseconds;

// How long the rest of a key may take to follow its first bytes. A terminal
// sends a key's bytes together; over a network they may come apart.
constexpr nanoseconds rest_of_key_time = std::chrono::milliseconds(100);
// Where nothing can watch the terminal, it is read this often for the rest.
constexpr nanoseconds rest_of_key_look = std::chrono::milliseconds(10);
constexpr std::size_t max_key_bytes = 32;
// Where nothing can watch the terminal, the wait sleeps this long between
// looks.
constexpr timespec moment{0, 20'000'000};

timespec as_timespec(nanoseconds time) noexcept {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((time - seconds).count())};
}

// How much stack the wait may use below KeyWait::run() once the terminal is
// raw: its loop, the system calls it makes through the C library (the
// sleep and the wait for the rest of a key go deepest), giving the settings
// back and the catcher's end. On the release build the raw wait needs far
// less (docs/verify.md has the figure); the rest is room for other
// compilers and C libraries.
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

class KeyWait {
 public:
  KeyWait(int fd, bool reads_block, const TerminalCalls& calls) noexcept
      : fd_(fd), reads_block_(reads_block), calls_(&calls), catcher_(calls), terminal_(fd, calls) {}

  // Waits for the key. Without a handler for every signal it must catch,
  // the wait does not make the terminal raw at all: one of those signals
  // could end the process and leave it so.
  int run() noexcept {
    if (!catcher_.catches_all()) {
      return no_key;
    }
    reach_the_stack_the_raw_wait_needs(*calls_);
    return wait();
  }

 private:
  // Each round looks at the signals that arrived, then at the terminal,
  // until a key, an ending signal or a hang-up ends the wait.
  int wait() noexcept {
    for (;;) {
      const Arrivals arrived = catcher_.look();
      if (arrived.ending) {
        // It acts once the terminal has its settings back.
        return no_key;
      }
      if (arrived.stop_requests.any()) {
        // Stopped from outside: the terminal goes back to whoever takes it
        // while the program is stopped. Once continued, the wait looks at
        // the signals again, since more may have come meanwhile, and goes
        // raw afresh.
        terminal_.leave();
        catcher_.stop_process(arrived.stop_requests);
        continue;
      }
      if (arrived.resumed) {
        terminal_.enter_again();
      }
      if (const std::optional<int> key = look_for_key()) {
        return *key;
      }
    }
  }

  // Goes raw if the terminal is not yet, and looks for the key: a key, or
  // no_key when none can come any more; nothing when the wait is to look at
  // the signals first and then again at the terminal.
  std::optional<int> look_for_key() noexcept {
    switch (terminal_.enter()) {
      case SettingsChange::made:
        return wait_for_input();
      case SettingsChange::background:
        // Another process group has the terminal. A read from the
        // background is what job control is for: the terminal sends
        // SIGTTIN, which stops the process until the shell brings it to the
        // foreground, and the read fails with EIO where SIGTTIN is ignored
        // or the group is orphaned, which ends the wait as a hang-up does.
        return read_key();
      case SettingsChange::interrupted:
        return std::nullopt;
      case SettingsChange::failed:
        break;
    }
    return no_key;
  }

  // Sleeps until the terminal has input or a signal comes, then reads the
  // key.
  std::optional<int> wait_for_input() noexcept {
    pollfd terminal{fd_, POLLIN, 0};
    const int ready = catcher_.sleep(&terminal, nullptr);
    if (ready < 0 && errno != EINTR) {
      // Nothing can watch the terminal now (ENOMEM; or a descriptor from
      // FD_SETSIZE on, where only pselect is there): sleep a moment instead.
      // A terminal whose reads do not block is read all the same, which
      // also tells a hang-up. One whose reads block is read only once a
      // sleep can tell that a key is there: a signal that came between the
      // sleep and the read would not end the read, and so not the wait,
      // until a key.
      static_cast<void>(catcher_.sleep(nullptr, &moment));
      return reads_block_ ? std::nullopt : read_key();
    }
    if (ready <= 0) {
      return std::nullopt;
    }
    if ((terminal.revents & POLLIN) != 0) {
      return read_key();
    }
    // Hung up, or no longer a terminal to read: no key can ever come.
    return no_key;
  }

  // Reads the key's bytes: what is there now and, while that is only the
  // start of a longer key, what follows it shortly.
  std::optional<int> read_key() noexcept {
    std::array<unsigned char, max_key_bytes> bytes{};
    const ssize_t got = calls_->read(fd_, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN || stop_request_waits())) {
      return std::nullopt;
    }
    if (got <= 0) {
      // End of file or an error (EIO): the terminal has hung up.
      return no_key;
    }
    auto size = static_cast<std::size_t>(got);
    const nanoseconds deadline = now() + rest_of_key_time;
    while (size < bytes.size() && !is_whole_key({bytes.data(), size})) {
      const ssize_t more = read_more_of_the_key(bytes.data() + size, bytes.size() - size, deadline);
      if (more <= 0) {
        break;
      }
      size += static_cast<std::size_t>(more);
    }
    return bytes[0];
  }

  // A read from the background fails with EIO, rather than stopping the
  // process, when SIGTTIN is held back: as it is while a request the wait
  // has not let in yet waits. That read failed for the stop, not for a
  // hang-up.
  [[nodiscard]] bool stop_request_waits() const noexcept {
    return errno == EIO && catcher_.stop_request_waits();
  }

  // Reads what follows a key's first bytes until the deadline; 0 or less
  // when nothing came. The signals that arrive meanwhile are held back: they
  // act once the key is whole or the time is over.
  ssize_t read_more_of_the_key(unsigned char* into, std::size_t room,
                               nanoseconds deadline) noexcept {
    bool watchable = true;
    for (nanoseconds left = deadline - now(); left > nanoseconds::zero(); left = deadline - now()) {
      if (watchable) {
        pollfd terminal{fd_, POLLIN, 0};
        const timespec time_left = as_timespec(left);
        const int ready = catcher_.wait_with_signals_held(&terminal, &time_left);
        if (ready > 0) {
          return calls_->read(fd_, into, room);
        }
        if (ready == 0 || errno == EINTR) {
          continue;
        }
        if (reads_block_) {
          return 0;
        }
        // Nothing can watch the terminal (a descriptor from FD_SETSIZE on,
        // where only pselect is there): read it every moment instead, which
        // its reads allow, since they do not block.
        watchable = false;
      }
      const timespec look = as_timespec(std::min(left, rest_of_key_look));
      static_cast<void>(catcher_.wait_with_signals_held(nullptr, &look));
      const ssize_t more = calls_->read(fd_, into, room);
      if (more >= 0 || errno != EAGAIN) {
        return more;
      }
    }
    return 0;
  }

  // The time on a clock that only goes forward.
  [[nodiscard]] nanoseconds now() const noexcept {
    timespec time{};
    static_cast<void>(calls_->clock_gettime(CLOCK_MONOTONIC, &time));
    return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
  }

  int fd_;
  bool reads_block_;
  const TerminalCalls* calls_;
  SignalCatcher catcher_;
  // Declared after the catcher, so that it is left (when the wait goes,
  // its settings back) before the catcher puts the dispositions back: an
  // ending signal then finds the terminal given back already.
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
