#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace interesse::testing_support {

// A program to start in a child process, and what the child does to itself
// before the program replaces it.
struct ChildCommand {
  // The program and its arguments. A program name without a slash is looked
  // up in the PATH the program gets.
  std::vector<std::string> arguments{};
  // The program's whole environment; none: this process's own.
  std::optional<std::vector<std::string>> environment{};
  // Runs in the child between fork and exec: redirections, session or
  // process group, signal dispositions, limits. A forked child is only safe
  // with async-signal-safe calls (open, dup2, close, setsid, signal...): no
  // allocation, no stdio, no exceptions.
  std::function<void()> prepare{};
};

// Starts the command; returns the child's process id. A child whose program
// cannot be started ends with status 127.
pid_t start_child(const ChildCommand& command);

// How a child ended.
struct ChildEnd {
  int exit_status = -1;  // -1 unless it exited normally
  int signal = 0;        // the signal that ended it, if one did
  long peak_memory_kib = 0;
};

// Waits until the child ends. With a time limit, a child still running when
// it is up is killed with SIGKILL. Throws if the child cannot be waited for
// (it is not this process's child).
ChildEnd wait_for_child(pid_t child, std::optional<std::chrono::milliseconds> time_limit = {});

}  // namespace interesse::testing_support
