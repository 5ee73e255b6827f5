#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace interesse {

// Where console output hands its characters: the runtime's standard output,
// or a fake in the tests.
class ByteSink {
 public:
  // Takes the characters in order; returns how many it took.
  virtual std::size_t put(std::string_view chars) noexcept = 0;
  // Delivers everything taken so far; false when the delivery failed.
  virtual bool flush() noexcept = 0;

 protected:
  ByteSink() = default;
  ~ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
  ByteSink(ByteSink&&) = default;
  ByteSink& operator=(ByteSink&&) = default;
};

// The text an amount is shown as: six significant digits, ties to even, no
// trailing zeros, exponent form outside [1e-4, 1e6), "Infinity" and "NaN",
// and "-" whenever the sign bit is set. Never longer than 12 characters.
class AmountText {
 public:
  static constexpr std::size_t max_size = 12;

  explicit AmountText(float amount) noexcept;
  [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), size_}; }

 private:
  std::array<char, max_size> chars_{};
  std::size_t size_ = 0;
};

// An output stream with no buffer of its own: every write is handed to its
// sink at once. Once a write or a flush has failed the stream is bad for
// good: texts and amounts are dropped, line ends are still written.
// Nothing here throws or allocates.
class OutputStream {
 public:
  explicit constexpr OutputStream(ByteSink& sink) noexcept : sink_(&sink) {}

  // Writes the text as it stands; a null pointer is written as "(null)".
  OutputStream& operator<<(const char* text) noexcept;
  // Writes the amount as its AmountText.
  OutputStream& operator<<(float amount) noexcept;
  OutputStream& operator<<(OutputStream& (*manipulator)(OutputStream&)) noexcept {
    return manipulator(*this);
  }

  // Writes one "\n" whatever the state; does not look at whether it was taken.
  void put_line_end() noexcept;
  // Has the sink deliver everything; a failure makes the stream bad.
  OutputStream& flush() noexcept;

  [[nodiscard]] bool bad() const noexcept { return bad_; }

 private:
  void write(std::string_view chars) noexcept;

  ByteSink* sink_;
  bool bad_ = false;
};

// Line end: "\n", then a flush.
OutputStream& endl(OutputStream& out) noexcept;
OutputStream& flush(OutputStream& out) noexcept;

}  // namespace interesse
