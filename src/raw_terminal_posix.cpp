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

void RawTerminal::enter_again() noexcept {
  if (raw_ && in_foreground()) {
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
  while (in_foreground() && calls_->tcsetattr(fd_, TCSAFLUSH, &found_) != 0 && errno == EINTR) {
  }
}

bool RawTerminal::in_foreground() const noexcept {
  const pid_t foreground = calls_->tcgetpgrp(fd_);
  return foreground >= 0 && foreground == calls_->getpgrp();
}

Outcome RawTerminal::make_raw() noexcept {
  const termios raw = raw_mode(found_);
  if (calls_->tcsetattr(fd_, TCSAFLUSH, &raw) != 0) {
    return errno == EINTR ? Outcome::interrupted : Outcome::failed;
  }
  return Outcome::done;
}

}  // namespace interesse::platform
