#include "raw_terminal_posix.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace interesse::platform {

namespace {

bool same_settings(const termios& a, const termios& b) noexcept {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace

termios raw_mode(termios mode) noexcept {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

SettingsChange RawTerminal::enter() noexcept {
  const Standing now = standing();
  if (now == Standing::lost) {
    return SettingsChange::failed;
  }
  if (now == Standing::background) {
    // Whoever has the terminal now has set it up; ours are not the
    // settings to give back any more.
    raw_ = false;
    return SettingsChange::background;
  }
  if (raw_) {
    return SettingsChange::made;
  }
  if (calls_->tcgetattr(fd_, &saved_settings_) != 0) {
    return errno == EINTR ? SettingsChange::interrupted : SettingsChange::failed;
  }
  const SettingsChange change = make_raw();
  raw_ = change == SettingsChange::made;
  return change;
}

void RawTerminal::enter_again() noexcept {
  if (!raw_ || standing() != Standing::foreground) {
    return;
  }
  termios now{};
  if (calls_->tcgetattr(fd_, &now) == 0 && same_settings(now, raw_mode(saved_settings_))) {
    return;
  }
  static_cast<void>(make_raw());
}

void RawTerminal::leave() noexcept {
  if (!raw_) {
    return;
  }
  raw_ = false;
  // Interrupted, it is tried again only while the terminal is still ours to
  // set: a job moved to the background meanwhile was stopped by SIGTTOU in
  // the call, and trying again would only stop it again.
  while (standing() != Standing::background &&
         set(saved_settings_) == SettingsChange::interrupted) {
  }
}

RawTerminal::Standing RawTerminal::standing() const noexcept {
  const pid_t foreground = calls_->tcgetpgrp(fd_);
  if (foreground == calls_->getpgrp()) {
    return Standing::foreground;
  }
  // ENOTTY: no longer our controlling terminal; EIO: hung up. No foreground
  // group at all (0) is the instant a session leader leaves its terminal:
  // the kernel clears the terminal's foreground group before the session
  // loses it.
  return foreground > 0 ? Standing::background : Standing::lost;
}

SettingsChange RawTerminal::make_raw() noexcept { return set(raw_mode(saved_settings_)); }

SettingsChange RawTerminal::set(const termios& mode) noexcept {
  if (calls_->tcflush(fd_, TCIFLUSH) != 0 || calls_->tcsetattr(fd_, TCSANOW, &mode) != 0) {
    return errno == EINTR ? SettingsChange::interrupted : SettingsChange::failed;
  }
  return SettingsChange::made;
}

}  // namespace interesse::platform
