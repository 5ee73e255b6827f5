// Runs the program on the terminal it was started on (a tmux pane) the way a
// job-control shell does: in a process group of its own that has the
// terminal. Then it reports how the program ended, whether the terminal got
// back the settings it had before, and which bytes a shell would read from
// it next.
//
// terminal_runner REPORT STDIN STDOUT PROGRAM [background]
//   STDIN, STDOUT: "tty" (the terminal), "closed", or a file path.
//   background: the program's process group does not get the terminal, and
//   it starts with SIGTTIN and SIGTTOU ignored, as under a shell without
//   job control.
// While the program runs, REPORT.pid holds its process id and the settings
// from before. REPORT appears, whole, once everything is known.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.hpp"
#include "terminal_settings.hpp"

namespace {

using interesse::terminal_testing::settings_text;
using interesse::testing_support::ChildEnd;
using interesse::testing_support::start_child;
using interesse::testing_support::wait_for_child;

constexpr int terminal_fd = 0;
// Long enough for any test to read the screen; ends a runner left behind.
constexpr int keep_screen_ms = 60'000;

std::string current_settings() {
  termios mode{};
  if (tcgetattr(terminal_fd, &mode) != 0) {
    return "unavailable";
  }
  return settings_text(mode);
}

void write_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  std::ofstream(temporary) << text;
  std::rename(temporary.c_str(), path.c_str());
}

void redirect(int fd, const std::string& where, int flags) {
  if (where == "tty") {
    return;
  }
  if (where == "closed") {
    close(fd);
    return;
  }
  const int file = open(where.c_str(), flags, 0644);
  dup2(file, fd);
  close(file);
}

// In the child, before the program: the job's process group, the terminal
// for it unless it runs in the background, and its standard streams.
void prepare_job(const std::string& input, const std::string& output, bool background) {
  setpgid(0, 0);
  if (background) {
    // SIGTTOU stays ignored, as the runner has it.
    signal(SIGTTIN, SIG_IGN);
  } else {
    tcsetpgrp(terminal_fd, getpgrp());
    signal(SIGTTOU, SIG_DFL);
  }
  // A program ended by SIGQUIT leaves no core file behind.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  redirect(STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC);
  redirect(STDIN_FILENO, input, O_RDONLY);
}

std::string how_it_ended(const ChildEnd& end) {
  if (end.exit_status >= 0) {
    return "exit " + std::to_string(end.exit_status);
  }
  return "signal " + std::to_string(end.signal);
}

// What a shell reading the terminal next would get: it reads without line
// editing, without flushing first, for a moment.
std::string unread_bytes() {
  termios found{};
  if (tcgetattr(terminal_fd, &found) != 0) {
    return "";
  }
  termios reading = found;
  reading.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  reading.c_cc[VMIN] = 0;
  reading.c_cc[VTIME] = 3;  // tenths of a second
  tcsetattr(terminal_fd, TCSANOW, &reading);
  std::string bytes;
  std::array<char, 256> buffer{};
  ssize_t got = 0;
  while ((got = read(terminal_fd, buffer.data(), buffer.size())) > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  tcsetattr(terminal_fd, TCSANOW, &found);
  std::ostringstream hex;
  for (const char byte : bytes) {
    std::array<char, 3> two{};
    std::snprintf(two.data(), two.size(), "%02x", static_cast<unsigned char>(byte));
    hex << two.data();
  }
  return hex.str();
}

void survive(int) {}

}  // namespace

int main(int argc, char** argv) {
  const bool background = argc == 6 && std::string(argv[5]) == "background";
  if (argc != 5 && !background) {
    std::fputs("usage: terminal_runner REPORT STDIN STDOUT PROGRAM [background]\n", stderr);
    return 2;
  }
  const std::string report = argv[1];
  // Taking the terminal back from the program's group happens from the
  // background; a hang-up must not end the runner before it reports.
  signal(SIGTTOU, SIG_IGN);
  struct sigaction on_hang_up {};
  on_hang_up.sa_handler = survive;
  sigaction(SIGHUP, &on_hang_up, nullptr);

  const std::string before = current_settings();
  const std::string input = argv[2];
  const std::string output = argv[3];
  const pid_t child = start_child({
      .arguments = {argv[4]},
      .prepare = [&] { prepare_job(input, output, background); },
  });
  // Set from both sides, so that the group exists whichever runs first.
  setpgid(child, child);
  write_file(report + ".pid", std::to_string(child) + "\n" + before + "\n");

  const ChildEnd end = wait_for_child(child);
  tcsetpgrp(terminal_fd, getpgrp());
  const std::string after = current_settings();
  std::ostringstream text;
  text << "ended " << how_it_ended(end) << '\n'
       << "before " << before << '\n'
       << "after " << after << '\n'
       << "unread " << unread_bytes() << '\n';
  write_file(report, text.str());
  // Keeps the pane and its last screen until the terminal goes (the test
  // ends its tmux server), so that nothing is written over it.
  pollfd terminal{terminal_fd, 0, 0};
  poll(&terminal, 1, keep_screen_ms);
  return 0;
}
