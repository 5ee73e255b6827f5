#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <ctime>
#include <span>
#include <string_view>

#include "system_extras_posix.hpp"

namespace interesse::platform {

// The system calls that reading standard input and writing standard output
// make, as a table so that tests can make them fail or be interrupted. The
// key wait's are its twin, TerminalCalls (terminal_calls_posix.hpp).
struct StandardIoCalls {
  ssize_t (*read)(int, void*, std::size_t);
  ssize_t (*write)(int, const void*, std::size_t);
  // ppoll's contract (wait_until_ready in system_extras_posix.hpp).
  int (*wait_until_ready)(pollfd*, nfds_t, const timespec*, const sigset_t*);
  int (*nanosleep)(const timespec*, timespec*);
};

// The real system calls.
inline constexpr StandardIoCalls standard_io_calls{::read, ::write, wait_until_ready, ::nanosleep};

// Reads what is available, at most into.size() bytes, waiting until
// something is: retried when interrupted, and when the descriptor is
// non-blocking it waits for input, asleep even when it cannot watch the
// descriptor.
// 0 at the end of input or on an error.
std::size_t read_available(int fd, std::span<char> into,
                           const StandardIoCalls& calls = standard_io_calls) noexcept;

// Writes all of bytes, going on after short and interrupted writes, and
// waiting when a non-blocking descriptor is full. False on an error.
bool write_all(int fd, std::string_view bytes,
               const StandardIoCalls& calls = standard_io_calls) noexcept;

}  // namespace interesse::platform
