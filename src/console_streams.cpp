/*
 * Defines the program's two console streams and the slow path of output buffering. The first write
 * settles whether output goes straight to the terminal or is held; held text leaves on a flush,
 * when room runs out, or at destruction.
 */
#include "console_streams.hpp"

#include <algorithm>

#include "standard_io.hpp"

namespace interesse {

constinit ConsoleOutput cout;
constinit ConsoleInput cin{cout};

std::size_t StandardInput::read(std::span<char> into) noexcept {
  return platform::read_standard_input(into);
}

StandardOutput::~StandardOutput() { static_cast<void>(flush()); }

void StandardOutput::open() noexcept {
  platform::prepare_standard_output();
  to_terminal_ = platform::standard_output_is_terminal();
  opened_ = true;
}

std::size_t StandardOutput::put_otherwise(std::string_view chars) noexcept {
  if (!opened_) {
    open();
  }
  if (to_terminal_) {
    return platform::write_standard_output(chars) ? chars.size() : 0;
  }
  // With 500 of 512 characters held, a text of 20 exceeds the 12 left, so the held ones go out
  // first to keep the order. A text of 600 could never fit and is then written directly.
  if (chars.size() > held_.size() - held_size_) {
    if (!flush()) {
      // Taking none of the text makes OutputStream::write mark the stream bad.
      return 0;
    }
    if (chars.size() > held_.size()) {
      return platform::write_standard_output(chars) ? chars.size() : 0;
    }
  }
  hold(chars);
  return chars.size();
}

bool StandardOutput::flush() noexcept {
  if (held_size_ == 0) {
    return true;
  }
  // What could not be delivered is dropped: keeping it would only send it
  // again, out of order, at the next flush.
  const bool delivered = platform::write_standard_output({held_.data(), held_size_});
  held_size_ = 0;
  return delivered;
}

}  // namespace interesse
