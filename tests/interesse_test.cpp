// The built program, run end to end with its standard streams on files and
// pipes, in a session of its own so that its key wait returns at once.

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "dialogue_texts.hpp"
#include "program_run.hpp"

namespace interesse {
namespace {

using testing_support::PipedProgram;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;

namespace dialogue = testing_support::dialogue;

// Each text with the line ends the program writes before it or after it.
const std::string opening = std::string(dialogue::opening_line) + "\n\n";
const std::string capital_prompt(dialogue::capital_prompt);
const std::string rate_prompt = "\n" + std::string(dialogue::rate_prompt);
const std::string result_text = "\n" + std::string(dialogue::result_text);
const std::string closing = std::string(17, '\n') + std::string(dialogue::closing_notice);

// The whole output of a run whose result line shows `shown`.
std::string dialogue_showing(std::string_view shown) {
  return opening + capital_prompt + rate_prompt + result_text + std::string(shown) + closing;
}

RunResult run_with_input(const std::string& input) {
  RunOptions options;
  options.input = input;
  return run_program(options);
}

TEST(DialogueTest, WritesTheWholeDialogueByteForByte) {
  const RunResult run = run_with_input("1000\n5\n");
  EXPECT_EQ(run.output, dialogue_showing("1050"));
  EXPECT_EQ(run.exit_status, 0);
}

struct WorkedExample {
  std::string input;
  std::string_view shown;  // the result line's amount
};

// Each input, run as a whole, gives the whole dialogue showing its amount,
// and the program exits with 0.
void expect_dialogues(std::span<const WorkedExample> examples) {
  for (const WorkedExample& e : examples) {
    const RunResult run = run_with_input(e.input);
    EXPECT_EQ(run.output, dialogue_showing(e.shown)) << "input " << e.input;
    EXPECT_EQ(run.exit_status, 0) << "input " << e.input;
  }
}

TEST(DialogueTest, ComputesInDoubleAndRoundsOnceToFloat) {
  const WorkedExample examples[] = {
      {"1000\n5\n", "1050"},        {"1234.56\n3.5\n", "1277.77"},
      {"100\n0\n", "100"},          {"100\n-100\n", "0"},
      {"2500\n-2.5\n", "2437.5"},   {"-500\n10\n", "-550"},
      {"1000\n-200\n", "-1000"},    {"0.1\n10\n", "0.11"},
      {"1.07\n0.25\n", "1.07268"},  // all in single precision it would be 1.07267
      {"123456\n7.25\n", "132407"}, {"999999\n0.5\n", "1.005e+06"},
      {"1000000\n5\n", "1.05e+06"}, {"0.001\n5\n", "0.00105"},
      {"-100\n-100\n", "-0"},      // negative capital at -100: negative zero
      {"3e38\n50\n", "Infinity"},  // the quotient overflows the float range
      {"1e39\n5\n", "Infinity"},   // the capital itself is infinite
      {"1e39\n-100\n", "-NaN"},    // infinity times zero
      {"-1e39\n5\n", "-Infinity"},
  };
  expect_dialogues(examples);
}

// Rows whose exact result lies so close to the midpoint of two floats, or
// of two six-digit displays, that computing the same formula in another
// order, or at another precision, shows another result. Each comment names
// the orders that the row tells apart and what they would show.
TEST(DialogueTest, ComputesTheSumThenTheProductThenTheQuotient) {
  const WorkedExample examples[] = {
      // Stores 63558.453125. Rate + 100 in single precision, capital ×
      // (1 + rate ÷ 100), capital × ((rate + 100) ÷ 100), and rounding the
      // product or every step to single precision all show 63558.4.
      {"61440\n3.448\n", "63558.5"},
      // The quotient in double lands exactly on the midpoint between two
      // floats and ties to 477403.5. Capital × rate ÷ 100 + capital,
      // capital + capital × (rate ÷ 100), extended (x87) precision, and
      // single-precision steps all fall just below it and show 477403.
      {"472101.78\n1.123\n", "477404"},
      // Stores 896.46044921875. Capital ÷ 100 × (rate + 100), rate + 100 in
      // single precision, and single-precision steps show 896.461.
      {"864\n3.757\n", "896.46"},
  };
  expect_dialogues(examples);
}

// Results where processors differ by nature: the NaN of an invalid operation
// and double steps rounded twice by the x87 unit. Every build shows x86-64's.
TEST(DialogueTest, ShowsTheSameBytesOnEveryProcessor) {
  const WorkedExample examples[] = {
      {"1e39\n-100\n", "-NaN"},   // infinity times zero
      {"-1e39\n-100\n", "-NaN"},  // minus infinity times zero
      {"0\n1e39\n", "-NaN"},      // zero times infinity
      {"9.870254871202633e-05\n3.685800265884609e-06\n", "9.87026e-05"},  // x87: 9.87025e-05
      {"5.6991550162962e25\n0\n", "5.69916e+25"},  // x87 entry conversion: 5.69915e+25
  };
  expect_dialogues(examples);
}

TEST(DialogueTest, GoesToTheEndWhateverTheEntriesGave) {
  const WorkedExample cases[] = {
      {"", "0"},                // nothing at all: both amounts stay 0
      {"abc\n", "0"},           // no number: the rate is not read either
      {"1000", "1000"},         // the end right after the capital: the rate stays 0
      {"1000\n", "1000"},       // the end while looking for the rate
      {"1000 5\n", "1050"},     // both on one line
      {"1000\n5 7\n", "1050"},  // a third number stays unread
      {"1000\n5\n7\n8\n", "1050"},
      {"1,5\n5\n", "1"},  // the comma fails the rate; 1 at rate 0
      {std::string("\0\n", 2), "0"},
  };
  expect_dialogues(cases);
}

TEST(DialogueTest, RunsWithStandardInputClosed) {
  RunOptions options;
  options.close_standard_input = true;
  const RunResult run = run_program(options);
  EXPECT_EQ(run.output, dialogue_showing("0"));
  EXPECT_EQ(run.exit_status, 0);
}

TEST(DialogueTest, ExitsWithZeroWhenStandardOutputFailsOrIsClosed) {
  RunOptions full;
  full.input = "1000\n5\n";
  full.standard_output_path = "/dev/full";
  EXPECT_EQ(run_program(full).exit_status, 0);

  RunOptions closed;
  closed.input = "1000\n5\n";
  closed.close_standard_output = true;
  EXPECT_EQ(run_program(closed).exit_status, 0);
}

// Past the file-size limit a write fails as on a full disk: the program is
// not killed by SIGXFSZ, and the output up to the limit stays. The limits
// cut the first write in two, fall between two writes, and leave no room.
TEST(DialogueTest, AFileSizeLimitCutsTheOutputButNotTheRun) {
  const std::string whole = dialogue_showing("1050");
  for (const std::size_t limit : {std::size_t{50}, capital_prompt.size() + opening.size(),
                                  std::size_t{200}, std::size_t{0}}) {
    RunOptions options;
    options.input = "1000\n5\n";
    options.file_size_limit = static_cast<long>(limit);
    const RunResult run = run_program(options);
    EXPECT_EQ(run.signal, 0) << "limit " << limit;
    EXPECT_EQ(run.exit_status, 0) << "limit " << limit;
    EXPECT_EQ(run.output, whole.substr(0, limit)) << "limit " << limit;
  }
}

// A locale's decimal point as the machine's own `locale` tool gives it. The
// test may be built against a C library that has no numeric locales (musl's
// point is always '.'), so it does not ask its own.
std::string machines_decimal_point(const std::string& locale_name) {
  const std::string command = "LC_ALL=" + locale_name + " locale decimal_point 2>/dev/null";
  FILE* const tool = ::popen(command.c_str(), "r");
  if (tool == nullptr) {
    return "(locale did not start)";
  }
  std::string point;
  for (int c = std::fgetc(tool); c != EOF && c != '\n'; c = std::fgetc(tool)) {
    point += static_cast<char>(c);
  }
  ::pclose(tool);
  return point;
}

TEST(DialogueTest, ALocaleWithADecimalCommaChangesNothing) {
  if (!testing_support::runs_under_emulator) {
    // The locale is there, with its comma (a native build checks the machine).
    ASSERT_EQ(machines_decimal_point("it_IT.UTF-8"), ",")
        << "the it_IT.UTF-8 locale is not installed";
  }

  RunOptions options;
  options.input = "1234.56\n3.5\n";
  options.environment = {"LANG=it_IT.UTF-8", "LC_ALL=it_IT.UTF-8", "PATH=/usr/bin:/bin"};
  EXPECT_EQ(run_program(options).output, dialogue_showing("1277.77"));
  options.input = "1234,56\n3.5\n";
  EXPECT_EQ(run_program(options).output, dialogue_showing("1234"));
}

TEST(PipedDialogueTest, EachPromptReachesThePipeBeforeTheProgramWaits) {
  PipedProgram program;
  EXPECT_EQ(program.read_until(capital_prompt), opening + capital_prompt);
  program.send("1000\n");
  EXPECT_EQ(program.read_until(rate_prompt), opening + capital_prompt + rate_prompt);
  program.send("5\n");
  const RunResult run = program.finish();
  EXPECT_EQ(run.output, dialogue_showing("1050"));
  EXPECT_EQ(run.exit_status, 0);
}

TEST(PipedDialogueTest, AReaderThatHasGoneDoesNotKillTheProgram) {
  PipedProgram program;
  program.read_until(capital_prompt);
  program.close_output();
  program.send("1000\n5\n");
  const RunResult run = program.finish();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
}

TEST(PipedDialogueTest, AHundredMegabyteLineIsCutInConstantMemory) {
  // "1" and a hundred million zeros: the capital is cut after 349 bytes
  // (infinite), the rate takes the next 349 zeros, the rest is never read.
  PipedProgram short_run;
  short_run.send("1000\n5\n");
  const long usual_memory_kib = short_run.finish().peak_memory_kib;
  PipedProgram program;
  program.send("1");
  const std::string zeros(1 << 20, '0');
  for (int i = 0; i < 100; ++i) {
    program.send(zeros);  // fails quietly once the program has ended
  }
  const RunResult run = program.finish();
  EXPECT_EQ(run.output, dialogue_showing("Infinity"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_LT(run.peak_memory_kib - usual_memory_kib, 4 * 1024);
}

TEST(DialogueTest, RandomBytesOnlyEverGiveACompleteDialogue) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 4000);
  for (int run_number = 0; run_number < 40; ++run_number) {
    std::string input(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : input) {
      c = static_cast<char>(byte(random));
    }
    const RunResult run = run_with_input(input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.output.starts_with(opening + capital_prompt + rate_prompt + result_text));
    EXPECT_TRUE(run.output.ends_with(closing));
  }
}

}  // namespace
}  // namespace interesse
