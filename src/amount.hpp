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
// arithmetic for 32-bit x86, which passes).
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

// A computed amount, with any NaN made the one that x86 processors give.
//
// No entry ever yields a NaN, so a NaN among the results comes from an
// invalid operation such as infinity times zero. x86 processors answer that
// with a NaN whose sign bit is set, which shows as "-NaN"; ARM, POWER,
// RISC-V, s390x and MIPS give a NaN without a sign, which would show as
// "NaN". Taking the x86 one everywhere keeps the same answers showing the
// same bytes on every processor.
[[nodiscard]] inline float with_x86_invalid_nan(float amount) noexcept {
  if (std::isnan(amount)) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0F);
  }
  return amount;
}

}  // namespace interesse
