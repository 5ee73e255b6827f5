#include "controlling_terminal_posix.hpp"

#include <unistd.h>

#include <initializer_list>

namespace interesse::platform {

ControllingTerminal::ControllingTerminal(const TerminalCalls& calls) noexcept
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

ControllingTerminal::~ControllingTerminal() {
  if (owned_) {
    static_cast<void>(calls_->close(fd_));
  }
}

}  // namespace interesse::platform
