#pragma once

#include "console_output.hpp"
#include "pending_input.hpp"

namespace interesse {

// An input stream of amounts, tied to an output stream that it flushes before
// it waits for input. A failed entry leaves the amount untouched and sets a
// flag; flags are never cleared, and an entry made while one is set reads
// nothing at all. Nothing here throws or allocates.
class InputStream {
 public:
  constexpr InputStream(ByteSource& source, OutputStream& tie) noexcept
      : pending_(source), tie_(&tie) {}

  // One amount entry: skips white space, then takes the longest text in the
  // number form (src/number_scanner.hpp) and stores its amount.
  InputStream& operator>>(float& amount) noexcept;

  [[nodiscard]] bool good() const noexcept { return !end_of_input_ && !failed_; }
  [[nodiscard]] bool eof() const noexcept { return end_of_input_; }
  [[nodiscard]] bool fail() const noexcept { return failed_; }

  // The input that no entry has consumed, for a look at what is left.
  [[nodiscard]] PendingInput& pending() noexcept { return pending_; }

 private:
  // Skips white space; false when the input ended first.
  bool skip_white_space() noexcept;

  PendingInput pending_;
  OutputStream* tie_;
  bool end_of_input_ = false;
  bool failed_ = false;
};

}  // namespace interesse
