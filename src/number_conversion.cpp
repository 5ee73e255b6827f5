#include "number_conversion.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "amount.hpp"

namespace interesse {

namespace {

// Whether a number text outside the double range is too large rather than
// too small: it is when its leading non-zero digit stands for 10^1 or more.
// Such a text always has a non-zero digit, since zero is in range.
bool is_beyond_largest_double(std::string_view text) noexcept {
  constexpr std::int64_t saturation = 1'000'000;  // far beyond any double
  const std::size_t mark = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, mark);
  const auto point = static_cast<std::int64_t>(std::min(mantissa.find('.'), mantissa.size()));
  const auto leading = static_cast<std::int64_t>(mantissa.find_first_of("123456789"));
  std::int64_t order = leading < point ? point - leading - 1 : point - leading;
  std::string_view exponent = text.substr(std::min(mark + 1, text.size()));
  const bool negative_exponent = !exponent.empty() && exponent.front() == '-';
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
    exponent.remove_prefix(1);
  }
  std::int64_t exponent_value = 0;
  for (const char digit : exponent) {
    exponent_value = std::min(exponent_value * 10 + (digit - '0'), saturation);
  }
  order += negative_exponent ? -exponent_value : exponent_value;
  return order > 0;
}

double double_from_text(std::string_view number_text) noexcept {
  // from_chars takes no plus sign.
  std::string_view text = number_text;
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  assert(end == text.data() + text.size());
  static_cast<void>(end);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here; the entry gives what strtod
    // gives: an infinity or a zero with the sign of the text.
    value = is_beyond_largest_double(text) ? std::numeric_limits<double>::infinity() : 0.0;
    if (text.front() == '-') {
      value = -value;
    }
  }
  return value;
}

}  // namespace

float amount_from_text(std::string_view number_text) noexcept {
  return to_amount(double_from_text(number_text));
}

}  // namespace interesse
