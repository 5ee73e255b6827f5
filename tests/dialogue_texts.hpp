#pragma once

// The dialogue's texts, byte for byte as the program writes them, for the
// tests that check its output. They are written out here, apart from the
// program's own copy, so that a slip in either one shows.

#include <string_view>

namespace interesse::testing_support::dialogue {

inline constexpr std::string_view opening_line =
    "Questo programma calcola gli interessi maturati su un capitale di partenza";
inline constexpr std::string_view capital_prompt = "Inserisca il capitale iniziale ";
inline constexpr std::string_view rate_prompt = "Inserisca ora il tasso di interesse ";
inline constexpr std::string_view result_text = "Il capitale finale ammonta a ";
inline constexpr std::string_view closing_notice =
    "Programma fornito da Seed 4d233d8b. Premere un tasto per uscire.";

}  // namespace interesse::testing_support::dialogue
