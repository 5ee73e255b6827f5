#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

namespace interesse {

// The program's results must be the same bits on every processor. That holds
// only where float and double are IEEE 754 single and double precision and
// each double operation is rounded to double at once. Plain 32-bit x86 code
// computes on the x87 unit in extended precision and rounds twice, so such a
// build stops here rather than give other results (the build turns on SSE2
// arithmetic for 32-bit x86, which passes: cmake/floating_point.cmake).
static_assert(std::numeric_limits<float>::is_iec559, "float must be IEEE 754 single precision");
static_assert(std::numeric_limits<double>::is_iec559, "double must be IEEE 754 double precision");
static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must have no excess precision");

// An amount of money or a rate: IEEE 754 single precision. Every computation
// on amounts widens them to double, works in double and rounds once, here.
//
// Rounds to nearest, ties to even. A value beyond the largest finite float
// becomes an infinity of its sign and a NaN stays a NaN with its sign; both
// follow from IEEE 754 arithmetic, which this program requires.
[[nodiscard]] constexpr float to_amount(double value) noexcept { return static_cast<float>(value); }

// The sign of a NaN, where processors differ in two ways. No entry ever
// yields a NaN, so a NaN among the amounts comes from an invalid operation,
// such as infinity times zero:
//
// - x86 processors answer an invalid operation with a NaN whose sign bit is
//   set, which shows as "-NaN"; ARM, POWER, RISC-V, s390x and MIPS give one
//   without a sign, which would show as "NaN". with_negative_nan takes the
//   x86 one everywhere.
// - RISC-V widens every float NaN to a double NaN of its own, without a sign,
//   so has_sign_bit reads the sign from the float itself.
//
// The bits of the quiet NaN differ too (MIPS sets every payload bit but the
// quiet one), but no output shows them.

// The amount, with the quiet NaN whose sign bit is set in place of any NaN.
[[nodiscard]] inline float with_negative_nan(float amount) noexcept {
  if (std::isnan(amount)) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0F);
  }
  return amount;
}

// Whether the amount's sign bit is set: for -0 and a negative NaN too.
[[nodiscard]] inline bool has_sign_bit(float amount) noexcept { return std::signbit(amount); }

// What a capital amounts to once the rate's percentage of interest is added:
// capital × (rate + 100) ÷ 100, each step in double, rounded once to an
// amount. Infinity times zero gives the negative NaN on every processor.
[[nodiscard]] inline float final_capital(float capital, float rate) noexcept {
  constexpr double one_hundred = 100.0;
  const double sum = static_cast<double>(rate) + one_hundred;
  const double product = static_cast<double>(capital) * sum;
  return with_negative_nan(to_amount(product / one_hundred));
}

}  // namespace interesse
