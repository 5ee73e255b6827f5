#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "amount_entry.hpp"
#include "console_output.hpp"

namespace interesse {

// The process's standard input, read as it comes: a read returns what is
// available (a line, at a terminal) and waits only when nothing is. A read
// that fails counts as the end of input.
class StandardInput final : public ByteSource {
 public:
  std::size_t read(std::span<char> into) noexcept override;
};

// The process's standard output. To a terminal every write goes out at once,
// so prompts and the closing notice show without a line end; to a file or a
// pipe the characters are held until a flush, so that each flush point costs
// one write. What is still held goes out when the process ends.
class StandardOutput final : public ByteSink {
 public:
  constexpr StandardOutput() noexcept = default;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  StandardOutput(StandardOutput&&) = delete;
  StandardOutput& operator=(StandardOutput&&) = delete;
  ~StandardOutput();

  std::size_t put(std::string_view chars) noexcept override {
    // Most writes go to a file or a pipe that has room left: one copy, kept
    // here so that it is inlined where the text's length is known.
    if (opened_ && !to_terminal_ && chars.size() <= held_.size() - held_size_) {
      hold(chars);
      return chars.size();
    }
    return put_otherwise(chars);
  }
  bool flush() noexcept override;

 private:
  // Looks once, before the first write, at what standard output is.
  void open() noexcept;
  void hold(std::string_view chars) noexcept {
    std::copy(chars.begin(), chars.end(), held_.begin() + static_cast<std::ptrdiff_t>(held_size_));
    held_size_ += chars.size();
  }
  // The first write, a write to a terminal, and a write that needs room.
  std::size_t put_otherwise(std::string_view chars) noexcept;

  static constexpr std::size_t buffer_size = 512;
  std::array<char, buffer_size> held_{};
  std::size_t held_size_ = 0;
  bool opened_ = false;
  bool to_terminal_ = false;
};

// `cout`: the program's console output, over standard output.
class ConsoleOutput final : public OutputStream {
 public:
  constexpr ConsoleOutput() noexcept : OutputStream(device_) {}

 private:
  StandardOutput device_;
};

// `cin`: the program's console input, over standard input, tied to `cout`.
class ConsoleInput final : public InputStream {
 public:
  explicit constexpr ConsoleInput(OutputStream& tie) noexcept : InputStream(device_, tie) {}

 private:
  StandardInput device_;
};

extern ConsoleOutput cout;
extern ConsoleInput cin;

}  // namespace interesse
