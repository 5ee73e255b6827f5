// The grammar of the bytes a terminal sends for one key: escape sequences,
// UTF-8 characters and single bytes.

#include "key_bytes_posix.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "case_names.hpp"

namespace interesse::platform {
namespace {

using testing_support::CaseName;
using testing_support::PrintTo;

struct WholeKeyCase {
  const char* name;
  std::vector<unsigned char> bytes;
  bool whole;
};

class WholeKeyTest : public ::testing::TestWithParam<WholeKeyCase> {};

TEST_P(WholeKeyTest, TellsAWholeKeyFromTheStartOfOne) {
  EXPECT_EQ(is_whole_key(GetParam().bytes), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WholeKeyTest,
    ::testing::Values(
        WholeKeyCase{.name = "Nothing", .bytes = {}, .whole = false},
        WholeKeyCase{.name = "Letter", .bytes = {'a'}, .whole = true},
        WholeKeyCase{.name = "CtrlC", .bytes = {0x03}, .whole = true},
        // Escape alone may still be followed by the rest of a sequence.
        WholeKeyCase{.name = "EscapeAlone", .bytes = {0x1b}, .whole = false},
        WholeKeyCase{.name = "AltX", .bytes = {0x1b, 'x'}, .whole = true},
        WholeKeyCase{.name = "CsiWithoutFinalByte", .bytes = {0x1b, '['}, .whole = false},
        WholeKeyCase{.name = "Up", .bytes = {0x1b, '[', 'A'}, .whole = true},
        WholeKeyCase{.name = "F5WithoutFinalByte", .bytes = {0x1b, '[', '1', '5'}, .whole = false},
        WholeKeyCase{.name = "F5", .bytes = {0x1b, '[', '1', '5', '~'}, .whole = true},
        WholeKeyCase{
            .name = "ShiftF12", .bytes = {0x1b, '[', '2', '4', ';', '2', '~'}, .whole = true},
        WholeKeyCase{.name = "Ss3WithoutItsByte", .bytes = {0x1b, 'O'}, .whole = false},
        WholeKeyCase{.name = "UpInApplicationMode", .bytes = {0x1b, 'O', 'A'}, .whole = true},
        // The lowest byte that starts a two-byte character: the first of
        // £, ° and § on an Italian keyboard. 0xC1 below it would start only
        // an overlong form, which no terminal sends: a byte of its own.
        WholeKeyCase{.name = "PoundSignFirstByte", .bytes = {0xc2}, .whole = false},
        WholeKeyCase{.name = "PoundSign", .bytes = {0xc2, 0xa3}, .whole = true},
        WholeKeyCase{.name = "OverlongLeadByte", .bytes = {0xc1}, .whole = true},
        WholeKeyCase{.name = "EGraveFirstByte", .bytes = {0xc3}, .whole = false},
        WholeKeyCase{.name = "EGrave", .bytes = {0xc3, 0xa8}, .whole = true},
        WholeKeyCase{.name = "EuroSignTwoOfThree", .bytes = {0xe2, 0x82}, .whole = false},
        WholeKeyCase{.name = "EuroSign", .bytes = {0xe2, 0x82, 0xac}, .whole = true},
        WholeKeyCase{.name = "EmojiThreeOfFour", .bytes = {0xf0, 0x9f, 0x98}, .whole = false},
        WholeKeyCase{.name = "Emoji", .bytes = {0xf0, 0x9f, 0x98, 0x80}, .whole = true},
        // A Latin-1 terminal's è is the one byte 0xE8, which in UTF-8 starts
        // a character of three: the wait takes it once no more comes.
        WholeKeyCase{.name = "Latin1EGrave", .bytes = {0xe8}, .whole = false},
        // The lead byte's count decides, not what follows it: three bytes
        // make that character whole, and no more is read.
        WholeKeyCase{.name = "LeadByteAndTwoOthers", .bytes = {0xe8, 'x', 'y'}, .whole = true},
        WholeKeyCase{.name = "StrayContinuationByte", .bytes = {0xa8}, .whole = true}),
    CaseName());

}  // namespace
}  // namespace interesse::platform
