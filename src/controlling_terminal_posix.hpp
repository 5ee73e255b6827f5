#pragma once

#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// The terminal to wait at: /dev/tty, or else a standard descriptor that is
// the controlling terminal and was opened for reading (with no descriptor
// left to open, or in a container without /dev/tty). When /dev/tty fails to
// open with ENXIO the process has no controlling terminal, and there is
// none to look for. Whatever /dev/tty or a standard descriptor turns out to
// be, it is used only if it is our controlling terminal: not /dev/null or a
// FIFO mounted over /dev/tty, nor some other session's terminal, nor the
// master side of a pseudo-terminal. What it opened it closes when it goes.
class ControllingTerminal {
 public:
  explicit ControllingTerminal(const TerminalCalls& calls) noexcept;
  ~ControllingTerminal();
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;
  ControllingTerminal(ControllingTerminal&&) = delete;
  ControllingTerminal& operator=(ControllingTerminal&&) = delete;

  // The descriptor, or -1 when the process has no controlling terminal.
  [[nodiscard]] int fd() const noexcept { return fd_; }
  // Whether a read waits for input: /dev/tty is opened not to, but a
  // standard descriptor is used as the process got it.
  [[nodiscard]] bool reads_block() const noexcept { return reads_block_; }

 private:
  // Whether the descriptor is the controlling terminal of our session.
  [[nodiscard]] bool is_ours(int fd) const noexcept;

  const TerminalCalls* calls_;
  int fd_;
  bool owned_;
  bool reads_block_ = false;
};

}  // namespace interesse::platform
