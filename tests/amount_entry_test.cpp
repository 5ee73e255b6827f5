#include "amount_entry.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording_sink.hpp"
#include "scripted_source.hpp"

namespace interesse {
namespace {

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// Reads what is still pending, to the end of the input.
std::string drain(PendingInput& pending) {
  std::string rest;
  for (int byte = pending.peek(); byte != PendingInput::end_of_input; byte = pending.peek()) {
    rest += static_cast<char>(byte);
    pending.consume();
  }
  return rest;
}

// What an amount holds before its entry, to tell "not stored" from any value
// an entry could store.
constexpr std::uint32_t untouched = 0xdeadbeef;

struct TwoEntriesCase {
  std::string_view input;                // handed out a line at a time, then the end
  std::optional<std::uint32_t> capital;  // nullopt: not stored
  std::optional<std::uint32_t> rate;
  bool eof;
  bool fail;
  std::string_view pending;  // what is left, to the end of the input
  int rate_reads;            // reads made by the rate's entry: 0 means no wait
};

constexpr std::uint32_t inf = 0x7f800000;
constexpr std::uint32_t minus_inf = 0xff800000;
constexpr std::uint32_t minus_zero = 0x80000000;
constexpr std::uint32_t f0 = 0x00000000;
constexpr std::uint32_t f1 = 0x3f800000;
constexpr std::uint32_t f2 = 0x40000000;
constexpr std::uint32_t f5 = 0x40a00000;
constexpr std::uint32_t f7 = 0x40e00000;
constexpr std::uint32_t f8 = 0x41000000;
constexpr std::uint32_t f12 = 0x41400000;
constexpr std::uint32_t f42 = 0x42280000;
constexpr std::uint32_t f100 = 0x42c80000;
constexpr std::uint32_t f1000 = 0x447a0000;
constexpr std::uint32_t f5000 = 0x459c4000;
constexpr std::uint32_t f100000 = 0x47c35000;
constexpr std::uint32_t half = 0x3f000000;
constexpr std::uint32_t one_and_half = 0x3fc00000;
constexpr std::uint32_t minus_three = 0xc0400000;
constexpr std::uint32_t point_three = 0x3e99999a;
constexpr auto none = std::nullopt;

const TwoEntriesCase two_entries_cases[] = {
    {"1000\n5\n", f1000, f5, false, false, "\n", 1},
    {"1000 5\n", f1000, f5, false, false, "\n", 0},  // the rate from the same line
    {"  42  \n\t8\n", f42, f8, false, false, "\n", 1},
    {"\n\n7\n\n2\n", f7, f2, false, false, "\n", 2},  // empty lines are skipped
    {"1e3\n2\n", f1000, f2, false, false, "\n", 1},
    {".5\n2\n", half, f2, false, false, "\n", 1},
    {"5.\n2\n", f5, f2, false, false, "\n", 1},
    {"+.5\n1E+2\n", half, f100, false, false, "\n", 1},
    {"1 000\n", f1, f0, false, false, "\n", 0},
    {"5-3\n", f5, minus_three, false, false, "\n", 0},
    {"1.5.3\n", one_and_half, point_three, false, false, "\n", 0},
    {"12abc\n", f12, none, false, true, "abc\n", 0},
    {"1,5\n", f1, none, false, true, ",5\n", 0},
    {"1.000,50\n", f1, none, false, true, ",50\n", 0},
    {"0x1A\n", f0, none, false, true, "x1A\n", 0},
    {"1e\n2\n", f1, none, false, true, "e\n2\n", 0},  // "e" given back
    {"1e+\n2\n", f1, none, false, true, "e+\n2\n", 0},
    {"1e5e3\n", f100000, none, false, true, "e3\n", 0},
    {"abc\n", none, none, false, true, "abc\n", 0},
    {"inf\n", none, none, false, true, "inf\n", 0},
    {"nan\n", none, none, false, true, "nan\n", 0},
    {"-\n2\n", none, none, false, true, "-\n2\n", 0},  // the sign given back
    {"-.\n2\n", none, none, false, true, "-.\n2\n", 0},
    {"+-5\n", none, none, false, true, "+-5\n", 0},
    // What may follow a point: digits, an exponent mark once a digit has
    // come, and nothing else.
    {".-5\n", none, none, false, true, ".-5\n", 0},      // no sign after a leading point
    {"5.-3\n", f5, minus_three, false, false, "\n", 0},  // the sign starts the rate
    {"..5\n", none, none, false, true, "..5\n", 0},      // no second point
    {"5..3\n", f5, point_three, false, false, "\n", 0},
    {".e3\n", none, none, false, true, ".e3\n", 0},  // no exponent without a mantissa digit
    {"5.e3\n2\n", f5000, f2, false, false, "\n", 1},
    {"5.e\n", f5, none, false, true, "e\n", 0},     // only the bare mark given back
    {"1e.5\n", f1, none, false, true, "e.5\n", 0},  // no point in the exponent
    {".\n2\n", none, none, false, true, ".\n2\n", 0},
    {"1e39\n2\n", inf, f2, false, false, "\n", 1},
    {"-1e400\n2\n", minus_inf, f2, false, false, "\n", 1},
    {"1e-50\n2\n", f0, f2, false, false, "\n", 1},
    {"-0\n2\n", minus_zero, f2, false, false, "\n", 1},
    {"", none, none, true, true, "", 0},
    {"\n\n7\n", f7, none, true, true, "", 1},  // the end comes while skipping
    {"12", f12, none, true, true, "", 0},      // the end is seen right after 12
    {"1e", f1, none, true, true, "e", 0},
    {"+", none, none, true, true, "+", 0},
    {"-.", none, none, true, true, "-.", 0},
    {".", none, none, true, true, ".", 0},
    {"5.", f5, none, true, true, "", 0},
    {std::string_view("\0"
                      "5\n",
                      3),
     none, none, false, true,
     std::string_view("\0"
                      "5\n",
                      3),
     0},
    {"5\xe8\n", f5, none, false, true, "\xe8\n", 0},  // no byte above 127 belongs to a number
    {"\v\f\r5\n", f5, none, true, true, "", 1},       // all six white-space bytes are skipped
};

TEST(AmountEntryTest, TwoEntriesInARow) {
  for (const TwoEntriesCase& c : two_entries_cases) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\"");
    ScriptedSource source(c.input);
    RecordingSink sink;
    OutputStream out(sink);
    InputStream in(source, out);
    float capital = std::bit_cast<float>(untouched);
    float rate = std::bit_cast<float>(untouched);

    in >> capital;
    const int reads_before_rate = source.reads();
    in >> rate;

    EXPECT_EQ(bits_of(capital), c.capital.value_or(untouched));
    EXPECT_EQ(bits_of(rate), c.rate.value_or(untouched));
    EXPECT_EQ(in.eof(), c.eof);
    EXPECT_EQ(in.fail(), c.fail);
    EXPECT_EQ(source.reads() - reads_before_rate, c.rate_reads);
    EXPECT_EQ(drain(in.pending()), c.pending);
  }
}

TEST(AmountEntryTest, CutsANumberAfterItsThreeHundredFortyNinthByte) {
  // 1 and 399 zeros: the capital is 1e348 (beyond double, so infinite) and
  // the remaining 51 zeros make the rate, without another read.
  const std::string input = "1" + std::string(399, '0') + "\n";
  ScriptedSource source(input);
  RecordingSink sink;
  OutputStream out(sink);
  InputStream in(source, out);
  float capital = 0;
  float rate = 1;
  in >> capital;
  in >> rate;
  EXPECT_EQ(bits_of(capital), inf);
  EXPECT_EQ(bits_of(rate), f0);
  EXPECT_EQ(source.reads(), 1);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(drain(in.pending()), "\n");
}

TEST(AmountEntryTest, LooksAtTheByteAfterAFullLengthNumber) {
  // After the 349th byte the scan still looks one byte ahead, so the end of
  // the input right there is seen by this entry.
  const std::string digits(max_number_text, '1');
  for (const bool end_follows : {false, true}) {
    ScriptedSource source(end_follows ? digits : digits + "7\n");
    RecordingSink sink;
    OutputStream out(sink);
    InputStream in(source, out);
    float capital = 0;
    in >> capital;
    EXPECT_EQ(bits_of(capital), inf);
    EXPECT_EQ(in.eof(), end_follows);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(drain(in.pending()), end_follows ? "" : "7\n");
  }
}

TEST(AmountEntryTest, AGoodEntryFlushesTheTiedStreamBeforeItReads) {
  ScriptedSource source("abc\n");
  RecordingSink sink;
  OutputStream out(sink);
  InputStream in(source, out);
  static int flushes_seen_at_first_read = -1;
  static const RecordingSink* watched = nullptr;
  watched = &sink;
  source.on_read_ = [] {
    if (flushes_seen_at_first_read < 0) {
      flushes_seen_at_first_read = watched->flushes();
    }
  };
  float amount = 0;
  in >> amount;
  EXPECT_EQ(flushes_seen_at_first_read, 1);
  // Once the entry has failed, the next one neither flushes nor reads.
  const int reads = source.reads();
  in >> amount;
  EXPECT_EQ(sink.flushes(), 1);
  EXPECT_EQ(source.reads(), reads);
  EXPECT_TRUE(in.fail());
}

TEST(AmountEntryTest, AFailedFlushDoesNotStopTheEntry) {
  ScriptedSource source("7\n");
  RecordingSink sink;
  sink.fail_flushes_ = true;
  OutputStream out(sink);
  InputStream in(source, out);
  float amount = 0;
  in >> amount;
  EXPECT_EQ(bits_of(amount), f7);
  EXPECT_TRUE(in.good());
  EXPECT_TRUE(out.bad());
}

struct ConversionCase {
  std::string_view text;
  std::uint32_t bits;
  std::string_view why;
};

TEST(AmountFromTextTest, RoundsToDoubleThenToFloat) {
  const std::string long_one = "1" + std::string(348, '0');
  const std::string overflow_negative_exponent = "1" + std::string(340, '0') + "e-5";
  const std::string underflow_positive_exponent = "0." + std::string(330, '0') + "1e5";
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
