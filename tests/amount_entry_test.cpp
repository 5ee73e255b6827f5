#include "amount_entry.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "amount_bits.hpp"
#include "console_fakes.hpp"
#include "number_scanner.hpp"

namespace interesse {
namespace {

using testing_support::bits_of;
using testing_support::f0;
using testing_support::f1;
using testing_support::f1000;
using testing_support::f5;
using testing_support::FakeConsole;
using testing_support::inf;
using testing_support::minus_inf;
using testing_support::minus_zero;

// What an amount holds before its entry, to tell "not stored" from any value
// an entry could store.
constexpr std::uint32_t untouched = 0xdeadbeef;

constexpr std::uint32_t f2 = 0x40000000;
constexpr std::uint32_t f7 = 0x40e00000;
constexpr std::uint32_t f8 = 0x41000000;
constexpr std::uint32_t f12 = 0x41400000;
constexpr std::uint32_t f42 = 0x42280000;
constexpr std::uint32_t f100 = 0x42c80000;
constexpr std::uint32_t f5000 = 0x459c4000;
constexpr std::uint32_t f100000 = 0x47c35000;
constexpr std::uint32_t half = 0x3f000000;
constexpr std::uint32_t one_and_half = 0x3fc00000;
constexpr std::uint32_t minus_three = 0xc0400000;
constexpr std::uint32_t point_three = 0x3e99999a;

// The capital's and the rate's entries over one input, as the dialogue
// makes them, and everything they leave behind.
struct TwoEntries {
  std::string_view input;                               // handed out a line at a time, then the end
  std::optional<std::uint32_t> capital = std::nullopt;  // nullopt: not stored
  std::optional<std::uint32_t> rate = std::nullopt;
  bool eof = false;
  bool fail = false;
  std::string_view pending = "";  // what is left, to the end of the input
  int rate_reads = 0;             // reads made by the rate's entry: 0 means no wait
};

void expect_two_entries(std::span<const TwoEntries> rows) {
  for (const TwoEntries& row : rows) {
    SCOPED_TRACE(testing::Message() << "input \"" << row.input << "\"");
    FakeConsole console(row.input);
    float capital = std::bit_cast<float>(untouched);
    float rate = std::bit_cast<float>(untouched);

    console.in >> capital;
    const int reads_before_rate = console.source.reads();
    console.in >> rate;

    EXPECT_EQ(bits_of(capital), row.capital.value_or(untouched));
    EXPECT_EQ(bits_of(rate), row.rate.value_or(untouched));
    EXPECT_EQ(console.in.eof(), row.eof);
    EXPECT_EQ(console.in.fail(), row.fail);
    EXPECT_EQ(console.source.reads() - reads_before_rate, row.rate_reads);
    EXPECT_EQ(console.rest_of_input(), row.pending);
    EXPECT_EQ(console.source.reads_after_end(), 0) << "read again after the end of input";
  }
}

TEST(AmountEntryTest, TakesTheLongestPrefixInTheNumberForm) {
  const TwoEntries rows[] = {
      {.input = "1000\n5\n", .capital = f1000, .rate = f5, .pending = "\n", .rate_reads = 1},
      // The rate from the same line, without another read.
      {.input = "1000 5\n", .capital = f1000, .rate = f5, .pending = "\n"},
      {.input = "1e3\n2\n", .capital = f1000, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = ".5\n2\n", .capital = half, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = "5.\n2\n", .capital = f5, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = "+.5\n1E+2\n", .capital = half, .rate = f100, .pending = "\n", .rate_reads = 1},
      {.input = "1 000\n", .capital = f1, .rate = f0, .pending = "\n"},
      {.input = "5-3\n", .capital = f5, .rate = minus_three, .pending = "\n"},
      {.input = "1.5.3\n", .capital = one_and_half, .rate = point_three, .pending = "\n"},
      // What may follow a point: digits, an exponent mark once a digit has
      // come, and nothing else; a sign or a second point starts the rate.
      {.input = "5.-3\n", .capital = f5, .rate = minus_three, .pending = "\n"},
      {.input = "5..3\n", .capital = f5, .rate = point_three, .pending = "\n"},
      {.input = "5.e3\n2\n", .capital = f5000, .rate = f2, .pending = "\n", .rate_reads = 1},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, StoresValuesBeyondTheFloatRangeAsInfinityOrZero) {
  const TwoEntries rows[] = {
      {.input = "1e39\n2\n", .capital = inf, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = "-1e400\n2\n", .capital = minus_inf, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = "1e-50\n2\n", .capital = f0, .rate = f2, .pending = "\n", .rate_reads = 1},
      {.input = "-0\n2\n", .capital = minus_zero, .rate = f2, .pending = "\n", .rate_reads = 1},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, SkipsWhiteSpaceAndEmptyLinesBeforeANumber) {
  const TwoEntries rows[] = {
      {.input = "  42  \n\t8\n", .capital = f42, .rate = f8, .pending = "\n", .rate_reads = 1},
      {.input = "\n\n7\n\n2\n", .capital = f7, .rate = f2, .pending = "\n", .rate_reads = 2},
      // All six white-space bytes.
      {.input = "\v\f\r5\n", .capital = f5, .eof = true, .fail = true, .rate_reads = 1},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, StoresNothingAndGivesEverythingBackWhenNoNumberStarts) {
  const std::string_view null_then_five(
      "\0"
      "5\n",
      3);
  const TwoEntries rows[] = {
      {.input = "abc\n", .fail = true, .pending = "abc\n"},
      {.input = "inf\n", .fail = true, .pending = "inf\n"},
      {.input = "nan\n", .fail = true, .pending = "nan\n"},
      {.input = "-\n2\n", .fail = true, .pending = "-\n2\n"},  // the sign given back
      {.input = "-.\n2\n", .fail = true, .pending = "-.\n2\n"},
      {.input = "+-5\n", .fail = true, .pending = "+-5\n"},
      {.input = ".-5\n", .fail = true, .pending = ".-5\n"},  // no sign after a leading point
      {.input = "..5\n", .fail = true, .pending = "..5\n"},  // no second point
      {.input = ".e3\n", .fail = true, .pending = ".e3\n"},  // no exponent without a digit
      {.input = ".\n2\n", .fail = true, .pending = ".\n2\n"},
      {.input = null_then_five, .fail = true, .pending = null_then_five},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, StopsAtTheFirstByteOutsideTheNumberForm) {
  const TwoEntries rows[] = {
      {.input = "12abc\n", .capital = f12, .fail = true, .pending = "abc\n"},
      {.input = "1,5\n", .capital = f1, .fail = true, .pending = ",5\n"},
      {.input = "1.000,50\n", .capital = f1, .fail = true, .pending = ",50\n"},
      {.input = "0x1A\n", .capital = f0, .fail = true, .pending = "x1A\n"},
      {.input = "1e5e3\n", .capital = f100000, .fail = true, .pending = "e3\n"},
      {.input = "1e.5\n", .capital = f1, .fail = true, .pending = "e.5\n"},  // no point after e
      // No byte above 127 belongs to a number.
      {.input = "5\xe8\n", .capital = f5, .fail = true, .pending = "\xe8\n"},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, GivesBackAnExponentMarkWithoutDigits) {
  const TwoEntries rows[] = {
      {.input = "1e\n2\n", .capital = f1, .fail = true, .pending = "e\n2\n"},
      {.input = "1e+\n2\n", .capital = f1, .fail = true, .pending = "e+\n2\n"},
      {.input = "5.e\n", .capital = f5, .fail = true, .pending = "e\n"},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, SeesTheEndOfInputOnlyWhenItLooksPastTheLastByte) {
  const TwoEntries rows[] = {
      {.input = "", .eof = true, .fail = true},
      // The end comes while skipping white space.
      {.input = "\n\n7\n", .capital = f7, .eof = true, .fail = true, .rate_reads = 1},
      // The end is seen right after the number, by the capital's entry.
      {.input = "12", .capital = f12, .eof = true, .fail = true},
      {.input = "5.", .capital = f5, .eof = true, .fail = true},
      {.input = "1e", .capital = f1, .eof = true, .fail = true, .pending = "e"},
      {.input = "+", .eof = true, .fail = true, .pending = "+"},
      {.input = "-.", .eof = true, .fail = true, .pending = "-."},
      {.input = ".", .eof = true, .fail = true, .pending = "."},
  };
  expect_two_entries(rows);
}

TEST(AmountEntryTest, CutsANumberAfterItsThreeHundredFortyNinthByte) {
  // 1 and 399 zeros: the capital is 1e348 (beyond double, so infinite) and
  // the remaining 51 zeros make the rate, without another read.
  FakeConsole console("1" + std::string(399, '0') + "\n");
  float capital = 0;
  float rate = 1;
  console.in >> capital;
  console.in >> rate;
  EXPECT_EQ(bits_of(capital), inf);
  EXPECT_EQ(bits_of(rate), f0);
  EXPECT_EQ(console.source.reads(), 1);
  EXPECT_TRUE(console.in.good());
  EXPECT_EQ(console.rest_of_input(), "\n");
}

TEST(AmountEntryTest, LooksAtTheByteAfterAFullLengthNumber) {
  // After the 349th byte the scan still looks one byte ahead, so the end of
  // the input right there is seen by this entry.
  const std::string digits(max_number_text, '1');
  for (const bool end_follows : {false, true}) {
    FakeConsole console(end_follows ? digits : digits + "7\n");
    float capital = 0;
    console.in >> capital;
    EXPECT_EQ(bits_of(capital), inf);
    EXPECT_EQ(console.in.eof(), end_follows);
    EXPECT_FALSE(console.in.fail());
    EXPECT_EQ(console.rest_of_input(), end_follows ? "" : "7\n");
    EXPECT_EQ(console.source.reads_after_end(), 0);
  }
}

TEST(AmountEntryTest, AGoodEntryFlushesTheTiedStreamBeforeItReads) {
  FakeConsole console("abc\n");
  float amount = 0;
  console.in >> amount;
  ASSERT_FALSE(console.source.flushes_at_reads().empty());
  EXPECT_EQ(console.source.flushes_at_reads().front(), 1);
  // Once the entry has failed, the next one neither flushes nor reads.
  const int reads = console.source.reads();
  console.in >> amount;
  EXPECT_EQ(console.sink.flushes(), 1);
  EXPECT_EQ(console.source.reads(), reads);
  EXPECT_TRUE(console.in.fail());
}

TEST(AmountEntryTest, AFailedFlushDoesNotStopTheEntry) {
  FakeConsole console("7\n");
  console.sink.fails_flushes = true;
  float amount = 0;
  console.in >> amount;
  EXPECT_EQ(bits_of(amount), f7);
  EXPECT_TRUE(console.in.good());
  EXPECT_TRUE(console.out.bad());
}

}  // namespace
}  // namespace interesse
