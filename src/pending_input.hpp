#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace interesse {

// Where amount entry gets its bytes: the runtime's standard input, or a
// scripted fake in the tests.
class ByteSource {
 public:
  // Waits until at least one byte is available and copies up to into.size()
  // bytes; returns 0 when the input has ended or can no longer be read.
  virtual std::size_t read(std::span<char> into) noexcept = 0;

 protected:
  ByteSource() = default;
  ~ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
  ByteSource(ByteSource&&) = default;
  ByteSource& operator=(ByteSource&&) = default;
};

// The bytes of a source that no entry has consumed yet. Holds what the last
// read brought in, and in front of it the bytes an entry gave back. Once the
// source has reported its end it is never read again.
class PendingInput {
 public:
  static constexpr int end_of_input = -1;
  // An entry gives back at most a sign and a point, or an exponent mark and
  // its sign (src/number_scanner.cpp proves it from the number form).
  static constexpr std::size_t max_given_back = 2;

  explicit constexpr PendingInput(ByteSource& source) noexcept : source_(&source) {}

  // The next pending byte (0 to 255), reading the source if nothing is held;
  // end_of_input once the source has ended.
  [[nodiscard]] int peek() noexcept;
  // Drops the byte that peek() returned.
  void consume() noexcept;
  // Puts bytes back in front of the pending input, in their order; at most
  // max_given_back of them are ever held.
  void give_back(std::string_view bytes) noexcept;

 private:
  static constexpr std::size_t buffer_size = 4096;

  ByteSource* source_;
  std::array<char, buffer_size> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::array<char, max_given_back> given_back_{};
  std::size_t given_back_count_ = 0;
  bool source_ended_ = false;
};

}  // namespace interesse
