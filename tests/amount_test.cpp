/*
 * Checks final_capital and with_negative_nan against tables of exact float results, written as bit
 * patterns so that no decimal conversion can blur them. Each table goes through a loop that turns
 * the patterns into floats, calls the function and hands its result to is_amount, which decides
 * whether it matches. A row's text appears only when that row fails. The rows share no state, so
 * their order does not matter.
 */
#include "amount.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "amount_bits.hpp"

namespace interesse {
namespace {

using testing_support::f0;
using testing_support::f1;
using testing_support::f1000;
using testing_support::f5;
using testing_support::from_bits;
using testing_support::inf;
using testing_support::minus_inf;
using testing_support::minus_zero;

// As a rate this makes 100 + rate exactly zero, which the signed-zero and NaN rows rely on.
constexpr std::uint32_t minus_100 = 0xc2c80000;
constexpr std::uint32_t nan_without_sign = 0x7fc00000;  // the quiet NaN that ARM gives
constexpr std::uint32_t minus_nan = 0xffc00000;         // the one x86 gives

// Whether an amount has the expected bits. A NaN's payload is never shown,
// and the quiet NaN's own bits differ between processors (src/amount.hpp),
// so a NaN matches any NaN of the same sign.
testing::AssertionResult is_amount(float actual, std::uint32_t expected) {
  const std::uint32_t actual_bits = testing_support::bits_of(actual);
  const float wanted = from_bits(expected);
  // A plain == would not do: it takes -0 for +0 and finds a NaN unequal even to itself. With f0
  // expected, 0x80000000 fails here.
  const bool same = std::isnan(wanted)
                        ? std::isnan(actual) && std::signbit(actual) == std::signbit(wanted)
                        : actual_bits == expected;
  if (same) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << std::hex << "bits 0x" << actual_bits << ", expected 0x" << expected;
}

struct FormulaCase {
  std::uint32_t capital;
  std::uint32_t rate;
  std::uint32_t result;
  std::string_view why;
};

void expect_final_capitals(std::span<const FormulaCase> cases) {
  for (const FormulaCase& c : cases) {
    // EXPECT rather than ASSERT, so that a failing row does not keep the later ones from running.
    EXPECT_TRUE(is_amount(final_capital(from_bits(c.capital), from_bits(c.rate)), c.result))
        << std::hex << "capital 0x" << c.capital << ", rate 0x" << c.rate << ": " << c.why;
  }
}

TEST(FinalCapitalTest, AddsTheRateAsAPercentageRoundingOnceToAnAmount) {
  // The first row by hand: 100 + 5 = 105, times 1000 is 105000, divided by 100 is 1050. With both
  // at -100 the sum is +0, and -100 times +0 is -0, a sign the division keeps.
  const FormulaCase cases[] = {
      {f1000, f5, 0x44834000, "1000 at 5: 1050"},
      {0x3f88f5c3, 0x3e800000, 0x3f894d6b, "1.07 at 0.25: 1.07268; in single precision 1.07267"},
      {0x449a51ec, 0x40600000, 0x449fb8a1, "1234.56 at 3.5"},
      {0xc3fa0000, 0x41200000, 0xc4098000, "-500 at 10: -550"},
      {0x42c80000, minus_100, f0, "100 at -100: zero"},
      {minus_100, minus_100, minus_zero, "a negative capital at -100: negative zero"},
      {0x00000001, f0, 0x00000001, "the smallest subnormal stays itself"},
  };
  expect_final_capitals(cases);
}

// Each row lies so close to the midpoint of two floats that the formula in
// another order, or with any step at another precision, gives another float.
TEST(FinalCapitalTest, ComputesTheSumThenTheProductThenTheQuotientInDouble) {
  // The first row's exact result is about 63558.45117, midway between the floats 63558.44921875
  // and 63558.453125, so a tiny error earlier on can tip the last rounding.
  const FormulaCase cases[] = {
      {0x47700000, 0x405cac08, 0x47784674, "61440 at 3.448: 63558.453125"},
      {0x48e684b9, 0x3f8fbe77, 0x48e91b70, "472101.78 at 1.123: a tie in double, to 477403.5"},
      {0x44580000, 0x407072b0, 0x44601d78, "864 at 3.757: 896.46044921875"},
  };
  expect_final_capitals(cases);
}

TEST(FinalCapitalTest, GivesAnInfinityOrTheNegativeNaNBeyondTheFloatRange) {
  // 3e38 at 50 is 4.5e38, which a double holds but a float, ending near 3.4e38, does not.
  const FormulaCase cases[] = {
      {0x7f61b1e6, 0x42480000, inf, "3e38 at 50: the quotient overflows"},
      {inf, f5, inf, "an infinite capital"},
      {minus_inf, f5, minus_inf, ""},
      {inf, minus_100, minus_nan, "infinity times zero"},
      {minus_inf, minus_100, minus_nan, "minus infinity times zero: still the negative NaN"},
      {f0, inf, minus_nan, "zero times infinity"},
  };
  expect_final_capitals(cases);
}

struct NanCase {
  std::uint32_t amount;
  std::uint32_t result;
  std::string_view why;
};

TEST(WithNegativeNanTest, GivesEveryNaNTheSignBitAndLeavesOtherAmounts) {
  // For the NaN rows is_amount compares only the sign, so minus_nan here accepts any payload.
  const NanCase cases[] = {
      {nan_without_sign, minus_nan, "the NaN without a sign that ARM, RISC-V and others give"},
      {minus_nan, minus_nan, "x86's NaN stays"},
      {0x7f800001, minus_nan, "a signalling NaN"},
      {0x7fbfffff, minus_nan, "the quiet NaN of MIPS, a signalling one elsewhere"},
      {minus_zero, minus_zero, "negative zero is no NaN"},
      {inf, inf, ""},
      {minus_inf, minus_inf, ""},
      {f1, f1, ""},
  };
  for (const NanCase& c : cases) {
    EXPECT_TRUE(is_amount(with_negative_nan(from_bits(c.amount)), c.result))
        << std::hex << "amount 0x" << c.amount << ": " << c.why;
  }
}

}  // namespace
}  // namespace interesse
