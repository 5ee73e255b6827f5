#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "pending_input.hpp"

namespace interesse {

// The longest text an entry takes as one number.
inline constexpr std::size_t max_number_text = 349;

// Why a scan stopped taking bytes.
enum class ScanStop {
  // The next byte cannot continue the number form; it stays pending.
  byte_outside_form,
  // max_number_text bytes were taken and another byte follows; it stays pending.
  length_limit,
  // The input ended right after the last byte taken, at any length.
  input_ended,
};

// The bytes one scan took, and why the scan stopped.
struct ScannedText {
  std::array<char, max_number_text> bytes{};
  std::size_t size = 0;
  std::size_t exponent_mark_at = max_number_text;  // none taken
  // Digits of the mantissa, or after an exponent mark those of the exponent.
  bool digit_in_last_part = false;
  ScanStop stop = ScanStop::byte_outside_form;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes.data(), size}; }
  [[nodiscard]] bool has_exponent_mark() const noexcept { return exponent_mark_at < size; }
  [[nodiscard]] bool has_mantissa_digit() const noexcept {
    return has_exponent_mark() || digit_in_last_part;
  }
  // An exponent mark, maybe with its sign, and no digit after it.
  [[nodiscard]] bool has_bare_exponent() const noexcept {
    return has_exponent_mark() && !digit_in_last_part;
  }
};

// Takes bytes greedily while the number form allows them: an optional sign,
// digits with at most one point, and an optional exponent (a mark, an
// optional sign, digits). Looks at the byte after each one taken (and so
// waits for it); the byte that ends the scan stays pending. What was taken
// need not be a number: it may hold no digit, or end in an exponent mark
// without digits.
[[nodiscard]] ScannedText scan_number_text(PendingInput& pending) noexcept;

}  // namespace interesse
