#include "standard_io_posix.hpp"

#include <fcntl.h>

#include <cerrno>
#include <csignal>

#include "standard_io.hpp"

namespace interesse::platform {

namespace {

constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;

// How long to sleep before trying again when the wait cannot tell when the
// descriptor is ready: short enough not to be noticed, long enough to cost
// next to nothing.
constexpr timespec retry_pause{0, 10'000'000};

// A non-blocking descriptor says "try again" instead of waiting; wait here.
// The wait can fail for reasons that say nothing about the descriptor
// (ENOMEM); then a short sleep stands in for it, so that the caller never
// spins.
void wait_for(int fd, short events, const StandardIoCalls& calls) noexcept {
  pollfd ready{fd, events, 0};
  int polled = 0;
  while ((polled = calls.wait_until_ready(&ready, 1, nullptr, nullptr)) < 0 && errno == EINTR) {
  }
  if (polled < 0) {
    static_cast<void>(calls.nanosleep(&retry_pause, nullptr));
  }
}

bool is_try_again(int error) noexcept { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

std::size_t read_available(int fd, std::span<char> into, const StandardIoCalls& calls) noexcept {
  for (;;) {
    const ssize_t got = calls.read(fd, into.data(), into.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (is_try_again(errno)) {
      wait_for(fd, POLLIN, calls);
    } else if (errno != EINTR) {
      return 0;
    }
  }
}

bool write_all(int fd, std::string_view bytes, const StandardIoCalls& calls) noexcept {
  while (!bytes.empty()) {
    const ssize_t put = calls.write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && is_try_again(errno)) {
      wait_for(fd, POLLOUT, calls);
    } else if (put == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::size_t read_standard_input(std::span<char> into) noexcept {
  return read_available(standard_input_fd, into);
}

bool write_standard_output(std::string_view chars) noexcept {
  return write_all(standard_output_fd, chars);
}

bool standard_output_is_terminal() noexcept { return ::isatty(standard_output_fd) == 1; }

void prepare_standard_output() noexcept {
  // Without this a write to a pipe whose reader has gone kills the process
  // with SIGPIPE; ignored, the write fails with EPIPE and output goes bad.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  // Likewise a write past the file-size limit (ulimit -f) would be killed by
  // SIGXFSZ; ignored, it fails with EFBIG as a write to a full disk does, and
  // what was written up to the limit stays.
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
}

}  // namespace interesse::platform
