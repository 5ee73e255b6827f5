// Measures how often the key wait is left stopped when a stop request
// (SIGTSTP) and a resumption (SIGCONT) come close together: it sends the
// pair again and again, with the given gap between the two, to a program
// waiting at a pseudo-terminal, and counts the times the program is still
// stopped afterwards. It prints the count; it asserts nothing.
//
//   stop_continue_race PROGRAM RUNS GAP_MICROSECONDS

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "pty_session.hpp"
#include "tmux_terminal.hpp"

using namespace interesse::terminal_testing;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: stop_continue_race PROGRAM RUNS GAP_MICROSECONDS\n", stderr);
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::stoi(argv[2]);
  const std::chrono::microseconds gap(std::stoi(argv[3]));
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
  const auto waiting = [&] {
    return eventually([&] {
      return is_raw(settings_of(session.device())) && process_state(session.program()) == 'S';
    });
  };
  int stuck = 0;
  for (int run = 0; run < runs && waiting(); ++run) {
    kill(session.program(), SIGTSTP);
    std::this_thread::sleep_for(gap);
    kill(session.program(), SIGCONT);
    std::this_thread::sleep_for(20ms);
    if (process_state(session.program()) == 'T') {
      ++stuck;
      kill(session.program(), SIGCONT);
    }
  }
  std::printf("left stopped: %d of %d (SIGCONT %lld µs after SIGTSTP)\n", stuck, runs,
              static_cast<long long>(gap.count()));
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(directory.data());
  return 0;
}
