/*
 * Runs a tmux server of its own for a test and reads back what its one pane shows, beside helpers
 * that inspect processes, settings and files. Starting the session, sending keys and capturing the
 * screen each run a tmux client as a child process, which finds the server by the socket path all
 * of them share. The constructor has to start the session before the other methods can work, and
 * the destructor ends the server. A key press returns before the program in the pane has reacted,
 * so callers wrap the reading functions in eventually.
 */
#include "tmux_terminal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "child_process.hpp"

namespace interesse::terminal_testing {

namespace {

// Has to agree with the 24 rows tmux is given at start, as screen() fits its result to this.
constexpr int screen_lines = 24;

struct CommandResult {
  int status = -1;
  // Standard output and standard error together, so that tmux's own message can go into an
  // exception.
  std::string output;
};

// This process's environment without one variable.
std::vector<std::string> environment_without(const std::string& name) {
  // With the "=" only the exact name matches: "TMUX" drops "TMUX=..." but keeps "TMUX_PANE=...".
  const std::string prefix = name + "=";
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) {
      kept.emplace_back(*entry);
    }
  }
  return kept;
}

// Runs a command with no standard input and returns what it wrote. It gets
// a session of its own, so that nothing it starts can reach the terminal
// the tests themselves were started from, and no TMUX variable, by which
// tmux would take itself for one started inside the tests' own tmux.
CommandResult run_command(const std::vector<std::string>& arguments) {
  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = testing_support::start_child({
      .arguments = arguments,
      .environment = environment_without("TMUX"),
      .prepare =
          [&] {
            setsid();
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            close(nothing);
            dup2(pipe_ends[1], STDOUT_FILENO);
            dup2(pipe_ends[1], STDERR_FILENO);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
          },
  });
  // The read below sees the end only when no write end is open, this process's own included.
  close(pipe_ends[1]);
  CommandResult result;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  // Reads to the end before waiting for the child: one that fills the pipe would block, and the
  // wait with it. An interrupted read is tried again.
  while ((got = read(pipe_ends[0], buffer.data(), buffer.size())) != 0) {
    if (got > 0) {
      result.output.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  result.status = testing_support::wait_for_child(child).exit_status;
  return result;
}

std::string without_line_end(std::string text) {
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace

// Asking for the version needs no server, so this works before a terminal exists.
bool tmux_is_available() { return run_command({"tmux", "-V"}).status == 0; }

TmuxTerminal::TmuxTerminal(const std::string& command, const std::string& directory)
    : socket_(directory + "/tmux.socket") {
  // The temporary stream closes with its statement, so the file is complete when tmux reads it.
  const std::string configuration = directory + "/tmux.conf";
  // No status line, so the pane is the whole 80x24 window.
  std::ofstream(configuration) << "set -g status off\n"
                               << "set -g default-size 80x24\n";
  // The session starts detached, as there is no terminal to attach to. A shell parses the command,
  // hence the callers' quoting, and -c makes a relative name such as "input" resolve in the
  // directory.
  const CommandResult started =
      run_command({"tmux", "-S", socket_, "-f", configuration, "new-session", "-d", "-x", "80",
                   "-y", "24", "-c", directory, "-s", "test", command});
  if (started.status != 0) {
    throw std::runtime_error("tmux did not start: " + started.output);
  }
  device_ = display("#{pane_tty}");
  pane_process_ = static_cast<pid_t>(std::stol(display("#{pane_pid}")));
}

// The result is ignored, as the server may be gone already after close_pane(). tmux() would throw
// then, which a destructor must not do.
TmuxTerminal::~TmuxTerminal() {
  static_cast<void>(run_command({"tmux", "-S", socket_, "kill-server"}));
}

// Needs at least one argument, the tmux command, which the error message names.
std::string TmuxTerminal::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"tmux", "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const CommandResult result = run_command(command);
  if (result.status != 0) {
    throw std::runtime_error("tmux " + arguments.front() + " failed: " + result.output);
  }
  return result.output;
}

std::string TmuxTerminal::display(const std::string& format) const {
  return without_line_end(tmux({"display-message", "-p", "-t", "test", format}));
}

// Each element is looked up as a key name first: "Enter" is one key, not five letters.
void TmuxTerminal::press(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments{"send-keys", "-t", "test"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  static_cast<void>(tmux(arguments));
}

// With -l the text is taken literally, so even "Enter" would arrive as letters.
void TmuxTerminal::type(const std::string& text) const {
  static_cast<void>(tmux({"send-keys", "-t", "test", "-l", text}));
}

void TmuxTerminal::send_bytes(const std::vector<std::string>& hex_bytes) const {
  std::vector<std::string> arguments{"send-keys", "-t", "test", "-H"};
  arguments.insert(arguments.end(), hex_bytes.begin(), hex_bytes.end());
  static_cast<void>(tmux(arguments));
}

std::vector<std::string> TmuxTerminal::screen() const {
  std::istringstream text(tmux({"capture-pane", "-p", "-t", "test"}));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(text, line)) {
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  lines.resize(screen_lines);
  return lines;
}

// Column, then row, both from zero: the bottom row is 23.
std::pair<int, int> TmuxTerminal::cursor() const {
  std::istringstream text(display("#{cursor_x} #{cursor_y}"));
  std::pair<int, int> position{-1, -1};
  text >> position.first >> position.second;
  return position;
}

void TmuxTerminal::close_pane() const { static_cast<void>(tmux({"kill-pane", "-t", "test"})); }

// The condition is tried at least once, whatever the limit, and may run once more just after the
// deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds time_limit,
                std::chrono::microseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(interval);
  }
}

termios settings_of(const std::string& device) {
  termios mode{};
  // O_NOCTTY keeps the pane's terminal from becoming the tests' controlling terminal.
  const int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || tcgetattr(fd, &mode) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    throw std::runtime_error("cannot read the settings of " + device);
  }
  close(fd);
  return mode;
}

// All three must be off. Bash's line editor clears ICANON and ECHO but leaves ISIG, so a shell at
// its prompt does not count as raw.
bool is_raw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // "pid (name) S ...": the name may hold blanks, so look after its ")".
  const std::size_t name_end = text.rfind(')');
  // A process that is gone leaves the text empty and gives '\0'; one not yet waited for still
  // gives 'Z'.
  if (name_end == std::string::npos || name_end + 2 >= text.size()) {
    return '\0';
  }
  return text[name_end + 2];
}

// Finds direct children only, and returns -1 if there is none. The kernel cuts names in stat to 15
// characters, so a longer name would not match.
pid_t child_named(pid_t parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t name_start = text.find('(');
    const std::size_t name_end = text.rfind(')');
    // The process may have ended since the directory was listed.
    if (name_start == std::string::npos || name_end == std::string::npos) {
      continue;
    }
    std::istringstream rest(text.substr(name_end + 2));
    char state = 0;
    pid_t its_parent = 0;
    rest >> state >> its_parent;
    if (its_parent == parent && text.substr(name_start + 1, name_end - name_start - 1) == name) {
      return static_cast<pid_t>(std::stol(pid_text));
    }
  }
  return -1;
}

// A missing file reads as empty, which lets callers poll for its text.
std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  if (file) {
    text << file.rdbuf();
  }
  return text.str();
}

std::map<std::string, std::string> read_report(const std::string& path) {
  std::istringstream text(read_file(path));
  std::map<std::string, std::string> report;
  std::string line;
  while (std::getline(text, line)) {
    const std::size_t blank = line.find(' ');
    // Splits at the first blank only: "ended exit 0" gives "ended" the value "exit 0". A line
    // without a blank becomes a key with an empty value.
    report[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return report;
}

}  // namespace interesse::terminal_testing
