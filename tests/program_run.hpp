#pragma once

#include <string>
#include <vector>

#include "child_process.hpp"

namespace interesse::testing_support {

// Whether the program runs under an emulator for another processor. Such
// builds are linked statically, tests included, and a static program cannot
// load locales.
#ifdef INTERESSE_RUNS_UNDER_EMULATOR
inline constexpr bool runs_under_emulator = true;
#else
inline constexpr bool runs_under_emulator = false;
#endif

// How a run of the built program is set up. By default it runs in a session
// of its own, so it has no controlling terminal and its key wait returns at
// once; standard input is a file holding `input`, standard output a file.
struct RunOptions {
  std::string input;
  bool close_standard_input = false;
  bool close_standard_output = false;
  std::string standard_output_path;  // empty: a temporary file that is read back
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  long file_size_limit = -1;  // bytes (ulimit -f); negative: no limit set
  int time_limit_seconds = 20;
};

// How the run ended (exit status, signal, peak memory) and what it wrote.
struct RunResult : ChildEnd {
  std::string output{};  // all of standard output, byte for byte
};

RunResult run_program(const RunOptions& options);

// The program with pipes for standard input and output, in a session of its
// own, driven step by step.
class PipedProgram {
 public:
  PipedProgram();
  ~PipedProgram();
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  void send(const std::string& text);
  void close_input();
  // Closes the reading end: the program's later writes meet a gone reader.
  void close_output();
  // Reads standard output until everything read so far ends with `text`,
  // or the time is up; returns everything read so far.
  std::string read_until(const std::string& text, int time_limit_seconds = 10);
  // Reads the rest of standard output and waits for the program to end.
  RunResult finish();

 private:
  int child_ = -1;
  int to_program_ = -1;
  int from_program_ = -1;
  std::string output_;
};

}  // namespace interesse::testing_support
