// Measures how often the key wait is left stopped when a stop request
// (SIGTSTP) and a resumption (SIGCONT) come close together: it sends the
// pair again and again to a program waiting at a pseudo-terminal, and
// counts the times the program is still stopped afterwards. It prints the
// count; it asserts nothing.
//
//   stop_continue_race PROGRAM RUNS GAP [unpinned]
//
// GAP is how long after SIGTSTP the SIGCONT goes: a number of
// microseconds, timed by spinning on the clock (a sleep that short would
// last far longer), or "settings": the moment the terminal has its
// settings back, which is when the program is about to stop.
//
// The sender and the program run on two different processors, as a shell's
// kill on a machine with two would, unless "unpinned" is given: then they
// share whichever the system gives them, and the sender mostly runs while
// the program is not.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "pty_session.hpp"
#include "tmux_terminal.hpp"

using namespace interesse::terminal_testing;

namespace {

// When the SIGCONT goes.
struct Gap {
  std::chrono::microseconds after_the_stop_request{0};
  bool when_the_settings_are_back = false;
};

Gap gap_from(const std::string& text) {
  if (text == "settings") {
    return {.when_the_settings_are_back = true};
  }
  return {.after_the_stop_request = std::chrono::microseconds(std::stoi(text))};
}

std::string describe(const Gap& gap) {
  if (gap.when_the_settings_are_back) {
    return "SIGCONT as soon as the settings are back";
  }
  return "SIGCONT " + std::to_string(gap.after_the_stop_request.count()) + " µs after SIGTSTP";
}

void spin_for(std::chrono::microseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Spins until the terminal is out of raw mode, or gives up after a while
// (the program may have dropped the stop already).
void spin_until_cooked(int terminal) {
  const auto end = std::chrono::steady_clock::now() + 100ms;
  termios mode{};
  while (std::chrono::steady_clock::now() < end) {
    if (tcgetattr(terminal, &mode) == 0 && !is_raw(mode)) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool pin = argc == 4;
  if (argc != 4 && (argc != 5 || std::string(argv[4]) != "unpinned")) {
    std::fputs(
        "usage: stop_continue_race PROGRAM RUNS GAP (microseconds, or settings) [unpinned]\n",
        stderr);
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::stoi(argv[2]);
  const Gap gap = gap_from(argv[3]);
  std::array<char, 64> directory{"/tmp/interesse-race-XXXXXX"};
  if (mkdtemp(directory.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string input = std::string(directory.data()) + "/input";
  const std::string output = std::string(directory.data()) + "/output";
  std::ofstream(input) << "1000\n5\n";

  PtySession session;
  session.start({.program = program, .input = input, .output = output});
  std::optional<OnTwoProcessors> apart;
  if (pin) {
    apart.emplace(session.program());
  }
  const int terminal = open(session.device().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    std::perror("open");
    return 1;
  }
  const auto waiting = [&] {
    return eventually([&] {
      return is_raw(settings_of(session.device())) && process_state(session.program()) == 'S';
    });
  };
  int stuck = 0;
  int run = 0;
  for (; run < runs && waiting(); ++run) {
    kill(session.program(), SIGTSTP);
    if (gap.when_the_settings_are_back) {
      spin_until_cooked(terminal);
    } else {
      spin_for(gap.after_the_stop_request);
    }
    kill(session.program(), SIGCONT);
    std::this_thread::sleep_for(20ms);
    if (process_state(session.program()) == 'T') {
      ++stuck;
      kill(session.program(), SIGCONT);
    }
  }
  std::printf("left stopped: %d of %d (%s, %s)\n", stuck, run, describe(gap).c_str(),
              apart && apart->pinned() ? "on two processors" : "unpinned");
  close(terminal);
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(directory.data());
  return run == runs ? 0 : 1;
}
