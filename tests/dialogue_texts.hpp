#pragma once

// The dialogue's texts, byte for byte as the program writes them, for the
// tests that check its output. They come from tests/dialogue_texts.txt,
// which every test and script that compares the output reads, apart from
// the program's own copy, so that a slip in either one shows.

#include <string_view>

#include "dialogue_text_literals.h"  // made by CMake from dialogue_texts.txt

namespace interesse::testing_support::dialogue {

inline constexpr std::string_view opening_line = INTERESSE_DIALOGUE_OPENING_LINE;
inline constexpr std::string_view capital_prompt = INTERESSE_DIALOGUE_CAPITAL_PROMPT;
inline constexpr std::string_view rate_prompt = INTERESSE_DIALOGUE_RATE_PROMPT;
inline constexpr std::string_view result_text = INTERESSE_DIALOGUE_RESULT_TEXT;
inline constexpr std::string_view closing_notice = INTERESSE_DIALOGUE_CLOSING_NOTICE;

}  // namespace interesse::testing_support::dialogue
