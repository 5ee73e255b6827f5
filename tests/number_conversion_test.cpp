/*
 * Feeds amount_from_text a table of texts and compares the bits of each resulting float with the
 * expected ones. Bits tell minus zero from zero, which a float comparison would not. The rows sit
 * around the limits where rounding twice, overflow, underflow or the size of the exponent decides
 * the result.
 */
#include "number_conversion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "amount_bits.hpp"

namespace interesse {
namespace {

using testing_support::bits_of;
using testing_support::f0;
using testing_support::f1;
using testing_support::f5;
using testing_support::inf;
using testing_support::minus_inf;
using testing_support::minus_zero;

struct ConversionCase {
  std::string_view text;
  std::uint32_t bits;
  std::string_view why;
};

TEST(AmountFromTextTest, RoundsToDoubleThenToFloat) {
  const std::string long_one = "1" + std::string(348, '0');
  // Here and in the next text the exponent pulls against the digits but not far enough: 1e340
  // times 1e-5 is still 1e335, above the largest double of about 1.8e308, and 1e-331 times 1e5 is
  // 1e-326, which rounds to zero as a double.
  const std::string overflow_negative_exponent = "1" + std::string(340, '0') + "e-5";
  const std::string underflow_positive_exponent = "0." + std::string(330, '0') + "1e5";
  // The first text lies just above 1 + 2^-24, so rounding it straight to float would give
  // 0x3f800001. Its double is exactly 1 + 2^-24, and that tie goes to the even neighbour, 1.
  const ConversionCase cases[] = {
      {"1.0000000596046447753906251", f1, "its double is a tie between 1 and the next float"},
      {"1.00000005960464477539062501", f1, "still the same double"},
      {"1.0000000596046449", 0x3f800001, "its double lies above the tie"},
      {"3.40282356e38", 0x7f7fffff, "below the float overflow threshold"},
      {"3.40282357e38", inf, "above it"},
      {"1e-45", 0x00000001, "the smallest subnormal"},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
       "094181060791015625e-46",
       f0, "exactly half the smallest subnormal: the tie goes to even, zero"},
      {"7.0064923216240862e-46", 0x00000001, "just above that half"},
      {"-1e-50", minus_zero, "too small for a float: zero of its sign"},
      {"-0.0", minus_zero, ""},
      {"1e-320", f0, "a double subnormal, zero as a float"},
      {"1e400", inf, "too large for a double"},
      {"-1e400", minus_inf, ""},
      {"1e-400", f0, "too small for a double"},
      {"-1e-400", minus_zero, ""},
      {long_one, inf, "349 digits"},
      {overflow_negative_exponent, inf, "too large despite a negative exponent"},
      {underflow_positive_exponent, f0, "too small despite a positive exponent"},
      {"1e99999999999999999999999", inf, "an exponent beyond any integer type"},
      {"-1e-99999999999999999999999", minus_zero, ""},
      {"0e99999999999999999999999", f0, "zero whatever its exponent"},
      {"+5", f5, "a plus sign"},
      {"0.1", 0x3dcccccd, ""},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(bits_of(amount_from_text(c.text)), c.bits) << c.text << ": " << c.why;
  }
}

}  // namespace
}  // namespace interesse
