#include "controlling_terminal_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace interesse::platform {

namespace {

// `> /dev/tty` opens standard output for writing only: no key can be read
// there.
bool opened_for_reading(int status_flags) noexcept {
  return (status_flags & O_ACCMODE) != O_WRONLY;
}

}  // namespace

ControllingTerminal::ControllingTerminal(const TerminalCalls& calls) noexcept
    : calls_(&calls), fd_(calls.open_terminal()), owned_(fd_ >= 0) {
  if (!owned_ && errno == ENXIO) {
    // The process has no controlling terminal at all (a service, a CI job,
    // a piped run under setsid): none of the standard descriptors can be
    // it, so they are not looked at.
    return;
  }
  if (owned_ && !is_ours(fd_)) {
    // /dev/tty opened, yet it is not our controlling terminal: in a sandbox
    // it may be /dev/null, a FIFO or another terminal mounted over it.
    static_cast<void>(calls.close(fd_));
    fd_ = -1;
    owned_ = false;
  }
  if (owned_) {
    return;
  }
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!is_ours(standard)) {
      continue;
    }
    const int flags = calls.status_flags(standard);
    if (opened_for_reading(flags)) {
      fd_ = standard;
      reads_block_ = (flags & O_NONBLOCK) == 0;
      return;
    }
  }
}

ControllingTerminal::~ControllingTerminal() {
  if (owned_) {
    static_cast<void>(calls_->close(fd_));
  }
}

bool ControllingTerminal::is_ours(int fd) const noexcept {
  // Only our controlling terminal tells its foreground process group:
  // anything else, a terminal of another session included, fails (ENOTTY).
  // isatty would take another session's terminal for ours, and qemu-user,
  // which runs the processor lanes, does not pass tcgetsid on faithfully.
  // But for the master side of a pseudo-terminal (a harness's, given as
  // standard input) Linux tells its other side's, whoever asks, and what
  // reads from a master reads that terminal's output, not a key.
  return calls_->tcgetpgrp(fd) >= 0 && !calls_->is_pty_master(fd);
}

}  // namespace interesse::platform
