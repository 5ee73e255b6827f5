#pragma once

namespace interesse {

// An amount of money or a rate: IEEE 754 single precision. Every computation
// on amounts widens them to double, works in double and rounds once, here.
//
// Rounds to nearest, ties to even. A value beyond the largest finite float
// becomes an infinity of its sign and a NaN stays a NaN with its sign; both
// follow from IEEE 754 arithmetic, which this program requires.
[[nodiscard]] constexpr float to_amount(double value) noexcept { return static_cast<float>(value); }

}  // namespace interesse
