#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"

namespace interesse::terminal_testing {

// How the program is started in a PtySession.
struct PtyJob {
  std::string program{};
  // Files for the standard streams, opened as a shell opens them for <, >
  // and 2>; empty: the terminal.
  std::string input{};
  std::string output{};
  std::string error{};
  // The job's process group does not get the terminal.
  bool background = false;
  // SIGHUP ignored, as under nohup.
  bool hang_up_ignored = false;
  // RLIMIT_STACK for the program, in bytes.
  std::optional<rlim_t> stack_limit{};
  // Address space layout randomisation off (personality ADDR_NO_RANDOMIZE):
  // the stack starts where it did at the last run with the same arguments
  // and environment.
  bool fixed_addresses = false;
  // Added to the environment the program gets from this process, as
  // NAME=value.
  std::vector<std::string> environment{};
  // A descriptor of this process's to be the program's standard input, in
  // place of the terminal or `input`.
  int input_descriptor = -1;
};

// A pseudo-terminal driven from here: its other side is the controlling
// terminal of a session of its own, whose leader stands in for a shell and
// starts the program as one with job control would, in a process group of
// its own that is the terminal's foreground group unless the job runs in
// the background. The terminal stays open while this lives, whatever the
// leader does; what is left running is killed when it goes.
//
// This process reaps the program whichever process is its parent (it is a
// child subreaper), so it can also tell how the program ended once the
// leader is gone.
class PtySession {
 public:
  // Opens the terminal; the job starts with start().
  PtySession();
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  PtySession(PtySession&&) = delete;
  PtySession& operator=(PtySession&&) = delete;

  // Starts the session leader, and the program through it.
  void start(const PtyJob& job);

  [[nodiscard]] pid_t program() const { return program_; }
  // The terminal's device, e.g. /dev/pts/3.
  [[nodiscard]] const std::string& device() const { return device_; }
  // Its settings before the program started.
  [[nodiscard]] const termios& settings_before() const { return settings_before_; }
  // Types bytes at the terminal.
  void type(std::string_view bytes) const;
  // Whether the text shows at the terminal, waiting up to ten seconds.
  [[nodiscard]] bool shows(const std::string& text);
  // The session leader exits while the terminal stays open: the terminal is
  // no one's controlling terminal any more, and the kernel sends SIGHUP to
  // its foreground process group.
  void end_leader();
  // How the program ended, waiting up to the time limit; nothing if it is
  // still running then.
  std::optional<testing_support::ChildEnd> end_within(std::chrono::milliseconds time_limit);

 private:
  int master_ = -1;
  std::string device_;
  termios settings_before_{};
  pid_t leader_ = -1;
  pid_t program_ = -1;
  std::optional<testing_support::ChildEnd> end_;
  std::string shown_;
};

// User and system time the process has used so far.
std::chrono::milliseconds cpu_time_of(pid_t pid);

// Keeps this thread and another process on two different processors while
// it lives, where this process may use two: a signal sent from here then
// reaches the other process as another processor interrupts it.
class OnTwoProcessors {
 public:
  explicit OnTwoProcessors(pid_t other);
  ~OnTwoProcessors();
  OnTwoProcessors(const OnTwoProcessors&) = delete;
  OnTwoProcessors& operator=(const OnTwoProcessors&) = delete;
  OnTwoProcessors(OnTwoProcessors&&) = delete;
  OnTwoProcessors& operator=(OnTwoProcessors&&) = delete;

  [[nodiscard]] bool pinned() const { return pinned_; }

 private:
  cpu_set_t allowed_{};
  bool pinned_ = false;
};

}  // namespace interesse::terminal_testing
