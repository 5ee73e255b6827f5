/*
 * Checks how an amount becomes text and how the output stream passes texts, amounts and line ends
 * to its sink. The amount tests are tables of bit patterns that go through expect_shown, which
 * compares each AmountText with the expected characters. The stream tests put an OutputStream over
 * a RecordingSink, whose record keeps characters and flushes in order and whose switches make puts
 * or flushes fail. They follow one piece of state, the stream's bad flag: once set, it stays set
 * through the later writes, which lose their texts and amounts but not their line ends.
 */
#include "console_output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "amount_bits.hpp"
#include "console_fakes.hpp"

namespace interesse {
namespace {

using testing_support::from_bits;
using testing_support::RecordingSink;

// Amounts as bit patterns, so that the exact value (and its sign) is beyond doubt.
struct DisplayCase {
  std::uint32_t bits;
  std::string_view shown;
  // Printed only when the row fails; often the exact value behind a rounded text.
  std::string_view why;
};

void expect_shown(std::span<const DisplayCase> cases) {
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(AmountText(from_bits(c.bits)).view(), c.shown)
        << std::hex << "bits 0x" << c.bits << " " << c.why;
  }
}

// Six digits count from the first nonzero one, on both sides of the point: 132406.5625 spends them
// all before the point and rounds to 132407, while 2437.50 only loses its last zero.
TEST(AmountTextTest, ShowsSixSignificantDigitsWithoutTrailingZeros) {
  const DisplayCase cases[] = {
      {0x44834000, "1050", "zeros before the point stay, no point"},
      {0x449fb8a4, "1277.77", "1277.77001953125: six significant digits"},
      {0x45185800, "2437.5", "no trailing zeros"},
      {0x40400000, "3", "no bare point"},
      {0x40200000, "2.5", ""},
      {0x60ad78ec, "1e+20", "100000002004087734272"},
      {0x3dcccccd, "0.1", "0.100000001490116119384765625"},
      {0x3f894d6b, "1.07268", "1.07267510890960693359375"},
      {0x48014da4, "132407", "132406.5625"},
  };
  expect_shown(cases);
}

// The form depends on the exponent after rounding to six digits. The float nearest 0.0001 lies
// slightly below it, so its exponent before rounding would be -5 and would wrongly pick the
// exponent form.
TEST(AmountTextTest, SwitchesToTheExponentFormOutsideTenToTheMinusFourToTheFifth) {
  const DisplayCase cases[] = {
      {0x38d1b717, "0.0001", "rounds to 1.00000e-4: plain form"},
      {0x3727c5ac, "1e-05", "exponent -5: exponent form, two-digit exponent"},
      {0x38d1b70a, "9.99999e-05", "0.0000999999, just below the switch"},
      {0x3901742e, "0.000123457", "exponent -4, three zeros after the point"},
      {0x47f12000, "123456", "exponent 5"},
      {0x497423f0, "999999", "the largest plain-form integer"},
      {0x4996b438, "1.23457e+06", "exponent 6"},
  };
  expect_shown(cases);
}

TEST(AmountTextTest, RoundsTiesToTheEvenDigit) {
  const DisplayCase cases[] = {
      {0x497423f8, "1e+06", "999999.5: the tie goes to 1000000 and the carry raises the exponent"},
      {0x4996b428, "1.23456e+06", "1234565: a tie kept at the even digit 6"},
      {0x4996b478, "1.23458e+06", "1234575: a tie rounded up to the even digit 8"},
      {0x4490b400, "1157.62", "1157.625: a tie kept at the even digit 2"},
      {0x47c350c0, "100002", "100001.5: a tie rounded up to the even digit 2"},
      {0x47c35040, "100000", "100000.5: a tie kept at the even digit 0"},
      {0x49742450, "1e+06", "1000005: a tie kept at 0, the zeros dropped"},
  };
  expect_shown(cases);
}

TEST(AmountTextTest, ShowsTheEndsOfTheFloatRange) {
  const DisplayCase cases[] = {
      {0x7f7fffff, "3.40282e+38", "the largest finite value"},
      {0x00000001, "1.4013e-45", "the smallest subnormal: 1.40130 without its zero"},
  };
  expect_shown(cases);
}

// Negative zero compares equal to zero, so the sign has to come from the sign bit, not from a
// comparison. Both longest shapes add up to 12: sign, six digits, point and e+06 make 1 + 6 + 1 +
// 4; sign, "0.", three zeros and six digits make 1 + 2 + 3 + 6.
TEST(AmountTextTest, KeepsTheSignOfEveryValue) {
  const DisplayCase cases[] = {
      {0x00000000, "0", "positive zero"},
      {0x80000000, "-0", "negative zero keeps its sign"},
      {0xc4834000, "-1050", ""},
      {0xc996b438, "-1.23457e+06", "one of the two longest shapes, 12 characters"},
      {0xb901742e, "-0.000123457", "the other longest shape"},
  };
  expect_shown(cases);
}

TEST(AmountTextTest, ShowsInfinityAndNaNInWords) {
  const DisplayCase cases[] = {
      {0x7f800000, "Infinity", ""},
      {0xff800000, "-Infinity", ""},
      {0x7fc00000, "NaN", "a quiet NaN with its sign bit clear"},
      {0xffc00000, "-NaN", "the NaN x86 gives for infinity times zero"},
      {0x7f800001, "NaN", "a signalling NaN, whatever its payload"},
  };
  expect_shown(cases);
}

TEST(OutputStreamTest, HandsEachWriteOnAtOnceAndFlushesOnlyAtLineEnds) {
  RecordingSink sink;
  OutputStream out(sink);
  // Only endl and flush leave a flush in the record; the amount and the empty text add none.
  out << "Il capitale finale ammonta a " << 1050.0F << endl
      << "a"
      << "" << flush;
  EXPECT_EQ(sink.record(), "Il capitale finale ammonta a 1050\n<flush>a<flush>");
  EXPECT_FALSE(out.bad());
}

TEST(OutputStreamTest, WritesANullTextAsNull) {
  RecordingSink sink;
  OutputStream out(sink);
  const char* absent = nullptr;
  out << absent;
  EXPECT_EQ(sink.record(), "(null)");
}

TEST(OutputStreamTest, AfterAFailedWriteDropsTextsAndAmountsButKeepsLineEnds) {
  RecordingSink sink;
  OutputStream out(sink);
  sink.refuses_puts = true;
  out << "lost";
  EXPECT_TRUE(out.bad());
  // Even once the sink takes characters again, the stream stays bad.
  sink.refuses_puts = false;
  out << "dropped" << 5.0F << endl << endl;
  // The sink records even what it refuses, so "lost" appears although its put returned 0.
  // "dropped" and the amount never reached the sink.
  EXPECT_EQ(sink.record(), "lost\n<flush>\n<flush>");
  EXPECT_TRUE(out.bad());
}

TEST(OutputStreamTest, AFailedFlushMakesTheStreamBad) {
  RecordingSink sink;
  OutputStream out(sink);
  sink.fails_flushes = true;
  out << "before" << endl;
  EXPECT_TRUE(out.bad());
  out << "after" << 1.0F << endl;
  // The newline goes out before the flush that fails. The second endl still tries both, though the
  // stream is already bad.
  EXPECT_EQ(sink.record(), "before\n<flush>\n<flush>");
}

TEST(OutputStreamTest, ALineEndNotTakenDoesNotMakeTheStreamBad) {
  RecordingSink sink;
  OutputStream out(sink);
  sink.refuses_puts = true;
  // The newline's put returns 0, as for "lost" above, but the flush succeeds, and for a line end
  // only a failed flush sets the flag.
  out << endl;
  EXPECT_FALSE(out.bad());
}

}  // namespace
}  // namespace interesse
