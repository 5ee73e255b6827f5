#include "number_scanner.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "console_fakes.hpp"

namespace interesse {
namespace {

using testing_support::drain;
using testing_support::ScriptedSource;

// One scan over an input, and what it took, why it stopped and what it left.
struct ScanCase {
  std::string input;
  std::string_view taken;
  ScanStop stop = ScanStop::byte_outside_form;
  std::string_view pending = "";  // to the end of the input
};

// One scan over the whole input; `rest` gets what it left pending.
ScannedText scan(std::string_view input, std::string& rest) {
  ScriptedSource source(input);
  PendingInput pending(source);
  const ScannedText text = scan_number_text(pending);
  rest = drain(pending);
  return text;
}

void expect_scans(std::span<const ScanCase> rows) {
  for (const ScanCase& row : rows) {
    SCOPED_TRACE(testing::Message() << "input \"" << row.input << "\"");
    std::string rest;
    const ScannedText text = scan(row.input, rest);
    EXPECT_EQ(text.view(), row.taken);
    EXPECT_EQ(text.stop, row.stop);
    EXPECT_EQ(rest, row.pending);
  }
}

TEST(NumberScannerTest, StopsAtTheFirstByteOutsideTheNumberForm) {
  const ScanCase rows[] = {
      {.input = "12abc\n", .taken = "12", .pending = "abc\n"},
      {.input = "+.5e-3x", .taken = "+.5e-3", .pending = "x"},
      {.input = "1e5e3", .taken = "1e5", .pending = "e3"},  // one exponent
      {.input = "1.5.3", .taken = "1.5", .pending = ".3"},  // one point
      {.input = "5.-3", .taken = "5.", .pending = "-3"},    // no sign after a point
      {.input = "1e.5", .taken = "1e", .pending = ".5"},    // no point in the exponent
      {.input = "--5", .taken = "-", .pending = "-5"},      // one sign
      {.input = ".e3", .taken = ".", .pending = "e3"},      // no mark before a digit
      {.input = "e5", .taken = "", .pending = "e5"},        // nor first
      {.input = "1 5", .taken = "1", .pending = " 5"},      // white space ends a number
      {.input = "5\xe8", .taken = "5", .pending = "\xe8"},  // so does any byte above 127
  };
  expect_scans(rows);
}

TEST(NumberScannerTest, SaysWhenTheInputEndsRightAfterTheText) {
  const ScanCase rows[] = {
      {.input = "12", .taken = "12", .stop = ScanStop::input_ended},
      {.input = "1e+", .taken = "1e+", .stop = ScanStop::input_ended},
      {.input = "", .taken = "", .stop = ScanStop::input_ended},
  };
  expect_scans(rows);
}

TEST(NumberScannerTest, StopsAtTheLengthLimitOnlyWhenAByteFollows) {
  const std::string longest(max_number_text, '1');
  const ScanCase rows[] = {
      {.input = longest + "7", .taken = longest, .stop = ScanStop::length_limit, .pending = "7"},
      // The limit comes before the form: the byte after is not looked at.
      {.input = longest + "x", .taken = longest, .stop = ScanStop::length_limit, .pending = "x"},
      // At the limit the scan still looks one byte ahead and sees the end.
      {.input = longest, .taken = longest, .stop = ScanStop::input_ended},
  };
  expect_scans(rows);
}

// What an entry needs to know of a text to decide what to give back.
struct ShapeCase {
  std::string_view input;
  bool mantissa_digit = true;
  bool bare_exponent = false;
  std::size_t exponent_mark_at = max_number_text;  // none
};

TEST(NumberScannerTest, TellsATextWithoutDigitsAndABareExponent) {
  const ShapeCase rows[] = {
      {.input = "-.", .mantissa_digit = false},
      {.input = "5."},
      {.input = "1e", .bare_exponent = true, .exponent_mark_at = 1},
      {.input = "2.5E+", .bare_exponent = true, .exponent_mark_at = 3},
      {.input = "1e5", .exponent_mark_at = 1},
      {.input = "1e-0", .exponent_mark_at = 1},
  };
  for (const ShapeCase& row : rows) {
    SCOPED_TRACE(testing::Message() << "input \"" << row.input << "\"");
    std::string rest;
    const ScannedText text = scan(row.input, rest);
    EXPECT_EQ(text.has_mantissa_digit(), row.mantissa_digit);
    EXPECT_EQ(text.has_bare_exponent(), row.bare_exponent);
    EXPECT_EQ(text.has_exponent_mark(), row.exponent_mark_at < max_number_text);
    if (text.has_exponent_mark()) {
      EXPECT_EQ(text.exponent_mark_at, row.exponent_mark_at);
    }
  }
}

}  // namespace
}  // namespace interesse
