#pragma once

#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// The terminal to wait at: /dev/tty, or else a standard descriptor that is
// the controlling terminal and was opened for reading (with no descriptor
// left to open, or in a container without /dev/tty). Whatever /dev/tty
// turns out to be, it is used only if it is the controlling terminal of our
// session; a descriptor that is some other terminal is not ours to wait at
// either. What it opened it closes when it goes.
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

 private:
  // Whether the descriptor is the controlling terminal of our session.
  [[nodiscard]] bool is_ours(int fd) noexcept;
  [[nodiscard]] bool can_be_read(int fd) const noexcept;

  const TerminalCalls* calls_;
  int fd_;
  bool owned_;
  pid_t session_ = -1;
};

}  // namespace interesse::platform
