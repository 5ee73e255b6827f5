#pragma once

#include <string_view>

namespace interesse {

// Turns a complete number text (optional sign, digits with at most one
// point, optional exponent with at least one digit) into an amount: first to
// the nearest double, then to the nearest float, ties to even both times.
// Beyond the double range it gives an infinity or a zero of the text's sign.
[[nodiscard]] float amount_from_text(std::string_view number_text) noexcept;

}  // namespace interesse
