#pragma once

#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// The terminal to wait at: /dev/tty, or else a standard descriptor that is
// the controlling terminal (with no descriptor left to open, or in a
// container without /dev/tty). A descriptor that is some other terminal is
// not ours to wait at. What it opened it closes when it goes.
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
  const TerminalCalls* calls_;
  int fd_;
  bool owned_;
};

}  // namespace interesse::platform
