/*
 * Starts the built program as a child process and collects its output and how it ended, in two
 * ways. One runs it to completion with files as standard input and output; the other holds pipes
 * to it, so that a test can alternate sending and reading. In the piped form all reads add to one
 * buffer, which the final result returns whole, and a descriptor or process id of -1 marks what is
 * already closed or waited for.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifndef INTERESSE_PROGRAM
#error "INTERESSE_PROGRAM must name the built program"
#endif

namespace interesse::testing_support {

namespace {

std::string temporary_path(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/" + stem + "XXXXXX";
  // mkstemp replaces the six X's in place and creates the file, which reserves the name after the
  // descriptor is closed.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  ::close(fd);
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A pipe whose ends close at exec. pipe and then fcntl, since macOS has no
// pipe2; the tests start no other thread that could exec in between.
void open_pipe_closed_at_exec(int (&ends)[2]) {
  if (::pipe(ends) != 0 || ::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
}

}  // namespace

RunResult run_program(const RunOptions& options) {
  const std::string input_path = temporary_path("interesse-in-");
  write_file(input_path, options.input);
  // A path given by the caller is neither read back nor removed, and `output` then stays empty.
  const bool own_output = options.standard_output_path.empty();
  const std::string output_path =
      own_output ? temporary_path("interesse-out-") : options.standard_output_path;

  // The program runs in a session of its own, so it has no controlling
  // terminal.
  const pid_t child = start_child({
      .arguments = {INTERESSE_PROGRAM},
      .environment = options.environment,
      .prepare =
          [&] {
            ::setsid();
            const int in = ::open(input_path.c_str(), O_RDONLY);
            // Without O_CREAT the file must exist already; what it held is discarded.
            const int out = ::open(output_path.c_str(), O_WRONLY | O_TRUNC);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::close(in);
            ::close(out);
            if (options.close_standard_input) {
              ::close(0);
            }
            if (options.close_standard_output) {
              ::close(1);
            }
            // Zero is a real limit, under which the file cannot grow at all. It is set in the
            // child, so the parent's own writes are unaffected.
            if (options.file_size_limit >= 0) {
              const auto limit = static_cast<rlim_t>(options.file_size_limit);
              const rlimit file_size{limit, limit};
              ::setrlimit(RLIMIT_FSIZE, &file_size);
            }
          },
  });
  RunResult result{wait_for_child(child, std::chrono::seconds(options.time_limit_seconds))};
  if (own_output) {
    result.output = read_file(output_path);
    std::remove(output_path.c_str());
  }
  std::remove(input_path.c_str());
  return result;
}

PipedProgram::PipedProgram() {
  int to_child[2];
  int from_child[2];
  open_pipe_closed_at_exec(to_child);
  open_pipe_closed_at_exec(from_child);
  // The pipes close at exec: the program keeps only its ends on 0 and 1.
  child_ = start_child({
      .arguments = {INTERESSE_PROGRAM},
      .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
      .prepare =
          [&] {
            ::setsid();
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
          },
  });
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The parent has closed its copies of the child's ends; with the write end still open here,
  // reading would never meet the end of output.
  to_program_ = to_child[1];
  from_program_ = from_child[0];
}

PipedProgram::~PipedProgram() {
  // After finish() this is -1, which kill would take as every process it may signal.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  close_input();
  close_output();
}

void PipedProgram::send(const std::string& text) {
  // The program may have stopped reading; a write then fails with EPIPE.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  // A pipe may take only part of the text, so the rest is offered again; on failure it is dropped.
  while (sent < text.size()) {
    const ssize_t n = ::write(to_program_, text.data() + sent, text.size() - sent);
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  ::signal(SIGPIPE, previous);
}

void PipedProgram::close_input() {
  if (to_program_ >= 0) {
    ::close(to_program_);
    to_program_ = -1;
  }
}

void PipedProgram::close_output() {
  if (from_program_ >= 0) {
    ::close(from_program_);
    from_program_ = -1;
  }
}

std::string PipedProgram::read_until(const std::string& text, int time_limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  // Output from earlier calls counts: if it already ends with `text`, this returns without
  // reading.
  while (!output_.ends_with(text) && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{from_program_, POLLIN, 0};
    // Waiting in slices of 100 ms gets the deadline checked even when the program is silent.
    if (::poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(from_program_, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  return output_;
}

RunResult PipedProgram::finish() {
  // End of input comes first, for a program that reads until then. Output is drained before the
  // wait, since a program blocked on a full pipe would never end.
  close_input();
  if (from_program_ >= 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(from_program_, buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  RunResult result{wait_for_child(child_, std::chrono::seconds(20))};
  child_ = -1;
  result.output = output_;
  return result;
}

}  // namespace interesse::testing_support
