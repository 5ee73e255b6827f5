#include "number_conversion.hpp"

#include <fast_float/fast_float.h>

#include <cassert>
#include <system_error>

#include "amount.hpp"

namespace interesse {

namespace {

double double_from_text(std::string_view number_text) noexcept {
  // fast_float, as from_chars, takes no plus sign.
  std::string_view text = number_text;
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  // Beyond the double range it gives what strtod gives: an infinity, or a
  // zero, with the sign of the text.
  double value = 0.0;
  const auto [end, error] = fast_float::from_chars(text.data(), text.data() + text.size(), value);
  assert(end == text.data() + text.size() && error == std::errc{});
  static_cast<void>(end);
  static_cast<void>(error);
  return value;
}

}  // namespace

float amount_from_text(std::string_view number_text) noexcept {
  return to_amount(double_from_text(number_text));
}

}  // namespace interesse
