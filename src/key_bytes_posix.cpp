#include "key_bytes_posix.hpp"

#include <algorithm>
#include <cstddef>

namespace interesse::platform {

namespace {

constexpr unsigned char escape = 0x1B;

// An escape sequence: ESC [ (parameters and intermediates) final byte,
// ESC O and one byte, or ESC and one byte (a key with Alt).
bool is_whole_escape_sequence(std::span<const unsigned char> bytes) noexcept {
  if (bytes.size() < 2) {
    return false;
  }
  if (bytes[1] == '[') {
    return std::any_of(bytes.begin() + 2, bytes.end(),
                       [](unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; });
  }
  if (bytes[1] == 'O') {
    return bytes.size() >= 3;
  }
  return true;
}

// How many bytes a UTF-8 character has, from its first byte; 1 for ASCII and
// for a byte that cannot start one.
std::size_t utf8_length(unsigned char first) noexcept {
  if (first >= 0xC2 && first <= 0xDF) {
    return 2;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    return 3;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    return 4;
  }
  return 1;
}

}  // namespace

bool is_whole_key(std::span<const unsigned char> bytes) noexcept {
  if (bytes.empty()) {
    return false;
  }
  if (bytes[0] == escape) {
    return is_whole_escape_sequence(bytes);
  }
  return bytes.size() >= utf8_length(bytes[0]);
}

}  // namespace interesse::platform
