#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace interesse::terminal_testing {

using namespace std::chrono_literals;

// Whether tmux can be run here at all.
bool tmux_is_available();

// A real terminal: one 80x24 tmux pane on a private server, running one
// command in a working directory. The server goes when the object goes.
class TmuxTerminal {
 public:
  TmuxTerminal(const std::string& command, const std::string& directory);
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Presses keys by tmux's names ("Enter", "C-c", "Up") or as text.
  void press(const std::vector<std::string>& keys) const;
  // Types text literally.
  void type(const std::string& text) const;
  // Sends bytes as they are, given in hex ("1b", "5b", "41").
  void send_bytes(const std::vector<std::string>& hex_bytes) const;
  // The 24 lines of the screen, without trailing blanks.
  [[nodiscard]] std::vector<std::string> screen() const;
  // The cursor's column and line, counted from 0.
  [[nodiscard]] std::pair<int, int> cursor() const;
  // The terminal device of the pane, e.g. /dev/pts/3.
  [[nodiscard]] const std::string& device() const { return device_; }
  [[nodiscard]] pid_t pane_process() const { return pane_process_; }
  // Closes the pane: its terminal hangs up.
  void close_pane() const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  [[nodiscard]] std::string display(const std::string& format) const;

  std::string socket_;
  std::string device_;
  pid_t pane_process_ = -1;
};

// Polls until the condition holds or the time is up; true if it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds time_limit = 10s,
                std::chrono::microseconds interval = 20ms);

// The settings of a terminal device, read from outside.
termios settings_of(const std::string& device);
// No line editing, no echo and no signal keys: what the key wait sets. A
// shell's line editor (bash's readline) turns off line editing and echo
// while it reads a command, but leaves the signal keys on.
bool is_raw(const termios& mode);

// The state letter of a process (R, S, T, Z...), or '\0' once it is gone.
char process_state(pid_t pid);
// The child of a process with the given command name, or -1.
pid_t child_named(pid_t parent, const std::string& name);

// What the runner reports, by key: "ended", "before", "after", "unread".
std::map<std::string, std::string> read_report(const std::string& path);

std::string read_file(const std::string& path);

}  // namespace interesse::terminal_testing
