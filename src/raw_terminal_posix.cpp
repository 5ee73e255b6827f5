#include "raw_terminal_posix.hpp"

#include <cerrno>

namespace interesse::platform {

termios raw_mode(termios mode) noexcept {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

Outcome RawTerminal::enter() noexcept {
  const Standing now = standing();
  if (now == Standing::lost) {
    return Outcome::failed;
  }
  if (now == Standing::background) {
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

void RawTerminal::enter_again() noexcept {
  if (raw_ && standing() == Standing::foreground) {
    static_cast<void>(make_raw());
  }
}

void RawTerminal::leave() noexcept {
  if (!raw_) {
    return;
  }
  raw_ = false;
  // Interrupted, it is tried again only while the terminal is still ours to
  // set: a job moved to the background meanwhile was stopped by SIGTTOU in
  // the call, and trying again would only stop it again.
  while (standing() != Standing::background && set(found_) == Outcome::interrupted) {
  }
}

RawTerminal::Standing RawTerminal::standing() const noexcept {
  const pid_t foreground = calls_->tcgetpgrp(fd_);
  if (foreground < 0) {
    // ENOTTY: no longer our controlling terminal; EIO: hung up.
    return Standing::lost;
  }
  return foreground == calls_->getpgrp() ? Standing::foreground : Standing::background;
}

Outcome RawTerminal::make_raw() noexcept { return set(raw_mode(found_)); }

Outcome RawTerminal::set(const termios& mode) noexcept {
  if (calls_->tcflush(fd_, TCIFLUSH) != 0 || calls_->tcsetattr(fd_, TCSANOW, &mode) != 0) {
    return errno == EINTR ? Outcome::interrupted : Outcome::failed;
  }
  return Outcome::done;
}

}  // namespace interesse::platform
