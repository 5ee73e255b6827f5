#include "pending_input.hpp"

#include <gtest/gtest.h>

#include "console_fakes.hpp"

namespace interesse {
namespace {

using testing_support::drain;
using testing_support::ScriptedSource;

TEST(PendingInputTest, HandsOutGivenBackBytesFirstAndInTheirOrder) {
  ScriptedSource source("12\n");
  PendingInput pending(source);
  EXPECT_EQ(pending.peek(), '1');
  pending.consume();
  pending.give_back("e");
  pending.give_back("+");  // given back in front of the "e"
  EXPECT_EQ(drain(pending), "+e2\n");
}

TEST(PendingInputTest, ReadsTheSourceOnlyWhenNothingIsHeld) {
  ScriptedSource source("1\n2\n");  // a line at a time
  PendingInput pending(source);
  EXPECT_EQ(pending.peek(), '1');
  EXPECT_EQ(pending.peek(), '1');  // peeking does not consume
  EXPECT_EQ(source.reads(), 1);
  pending.consume();
  pending.consume();
  pending.give_back("x");
  EXPECT_EQ(pending.peek(), 'x');  // a given-back byte is held: no read
  EXPECT_EQ(source.reads(), 1);
  pending.consume();
  EXPECT_EQ(pending.peek(), '2');
  EXPECT_EQ(source.reads(), 2);
}

TEST(PendingInputTest, NeverReadsTheSourceAgainAfterItsEnd) {
  ScriptedSource source("7");
  PendingInput pending(source);
  pending.consume();  // nothing peeked yet: nothing to drop
  EXPECT_EQ(drain(pending), "7");
  EXPECT_EQ(pending.peek(), PendingInput::end_of_input);
  pending.give_back("e+");
  EXPECT_EQ(drain(pending), "e+");
  EXPECT_EQ(pending.peek(), PendingInput::end_of_input);
  EXPECT_EQ(source.reads(), 2);  // the byte, then the end
  EXPECT_EQ(source.reads_after_end(), 0);
}

}  // namespace
}  // namespace interesse
