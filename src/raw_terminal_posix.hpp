#pragma once

#include <termios.h>

#include "terminal_calls_posix.hpp"

namespace interesse::platform {

// Every byte goes to the program as typed: no line editing, no echo, no
// signal keys (Ctrl-C, Ctrl-Z, Ctrl-\ are keys like any other), no flow
// control (Ctrl-S, Ctrl-Q), and no carriage return dropped or translated.
// A key is there as soon as its first byte is, whatever the settings had.
[[nodiscard]] termios raw_mode(termios mode) noexcept;

// How an attempt to change the terminal's settings went, and what the wait
// does next.
enum class SettingsChange {
  // The terminal has the settings asked for: the wait goes on.
  made,
  // A signal came first and nothing changed: look at the signals, then try
  // again.
  interrupted,
  // No longer our terminal, or hung up: no key can come, and the wait ends.
  failed,
  // Another process group has the terminal: its settings are that group's
  // and stay as they are, and the wait reads as a background job.
  background,
};

// The terminal's raw mode as a pair: entered over the settings in force,
// left by putting exactly those back. Entering or leaving twice is harmless,
// and it is left when it goes. The settings belong to whoever is in the
// foreground: from the background they are neither changed nor given back,
// and no typed input is dropped. A terminal that is no longer our
// controlling terminal (its session leader has gone while the terminal
// stayed open, as under a pty harness) is not entered, but the saved
// settings still go back through the descriptor held: no one else will.
class RawTerminal {
 public:
  RawTerminal(int fd, const TerminalCalls& calls) noexcept : fd_(fd), calls_(&calls) {}
  ~RawTerminal() { leave(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  RawTerminal(RawTerminal&&) = delete;
  RawTerminal& operator=(RawTerminal&&) = delete;

  // Saves the settings in force, to give them back, and makes the terminal
  // raw. Flushing drops the keys typed before the wait: they are not the
  // key.
  SettingsChange enter() noexcept;

  // Raw again over the saved settings, after a stop that the wait did not
  // see coming (SIGSTOP), if whoever had the terminal meanwhile changed its
  // settings. A terminal still as raw as the wait left it is not touched:
  // what was typed since is a key, and flushing would drop it.
  void enter_again() noexcept;

  // Puts back the saved settings, dropping what is still unread, so that no
  // byte of the key reaches the next reader. A hung-up terminal cannot take
  // them and is left as it is.
  void leave() noexcept;

 private:
  // Whose the terminal is now.
  enum class Standing {
    // Our process group's: its settings are ours to change and give back.
    foreground,
    // Another process group's: its settings are that group's.
    background,
    // No longer our controlling terminal, or hung up, or on its way there:
    // nothing is changed, but the saved settings still go back.
    lost,
  };
  [[nodiscard]] Standing standing() const noexcept;
  SettingsChange make_raw() noexcept;
  // Drops the input not read yet, then sets the terminal at once.
  // TCSAFLUSH would do both, but it first waits for output to drain: while
  // output is suspended (Ctrl-S) and another process is blocked writing to
  // the terminal, that wait lasts until output resumes, and a signal turns
  // it into a loop in the kernel that not even SIGKILL ends. Raw mode
  // changes no output setting, so nothing needs output drained first.
  SettingsChange set(const termios& mode) noexcept;

  int fd_;
  const TerminalCalls* calls_;
  // The settings in force when raw mode was entered.
  termios saved_settings_{};
  bool raw_ = false;
};

}  // namespace interesse::platform
