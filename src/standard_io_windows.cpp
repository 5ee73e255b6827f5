// Standard input and output through the Windows runtime's descriptor calls.
// Both stay in the runtime's default text mode, which turns each "\n"
// written into "\r\n", each "\r\n" read into "\n", and ends input at a
// Ctrl-Z (byte 26) in a file or a pipe; at a console, Ctrl-Z at the start of
// a line is the console's own end of input.

#include <io.h>

#include <algorithm>
#include <climits>

#include "standard_io.hpp"

namespace interesse::platform {

namespace {

constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;

// The runtime counts bytes in an int.
constexpr std::size_t largest_transfer = INT_MAX;

unsigned int transfer_size(std::size_t size) noexcept {
  return static_cast<unsigned int>(std::min(size, largest_transfer));
}

}  // namespace

std::size_t read_standard_input(std::span<char> into) noexcept {
  // A read waits until something is there, and signals cannot interrupt it,
  // so there is nothing to retry: 0 is the end and -1 an error.
  const int got = ::_read(standard_input_fd, into.data(), transfer_size(into.size()));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool write_standard_output(std::string_view chars) noexcept {
  // The count that comes back is of the bytes taken from chars, not of the
  // carriage returns added to them; a short count means the device is full.
  while (!chars.empty()) {
    const int put = ::_write(standard_output_fd, chars.data(), transfer_size(chars.size()));
    if (put <= 0) {
      return false;
    }
    chars.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool standard_output_is_terminal() noexcept { return ::_isatty(standard_output_fd) != 0; }

void prepare_standard_output() noexcept {
  // Nothing to do: Windows has no signal for a reader that went away; the
  // write fails and output goes bad.
}

}  // namespace interesse::platform
