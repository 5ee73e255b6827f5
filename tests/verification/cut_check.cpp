// The 349-byte cut of a number text, landing on every kind of byte the
// number form takes, followed by every byte value and by the end of input;
// two entries each time, checked against the model of the entry rules and
// MPFR, with the input read one byte at a time and in large reads.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry_check.hpp"
#include "mpfr_conversion.hpp"

namespace {

constexpr std::size_t cut = 349;

// A text of exactly `cut` bytes: `head`, then `fill` repeated, then `tail`.
std::string text_of_cut_length(const std::string& head, char fill, const std::string& tail) {
  return head + std::string(cut - head.size() - tail.size(), fill) + tail;
}

}  // namespace

int main() {
  // Each ends with the kind of byte named.
  const std::array<std::pair<const char*, std::string>, 11> texts{{
      {"integer digit", text_of_cut_length("1", '0', "")},
      {"digit after a sign", text_of_cut_length("-", '9', "")},
      {"fraction digit", text_of_cut_length("0.", '0', "7")},
      {"point", text_of_cut_length("", '0', ".")},
      {"point after a sign", text_of_cut_length("+", '0', ".")},
      {"exponent mark e", text_of_cut_length("1.", '5', "e")},
      {"exponent mark E", text_of_cut_length("-0.", '0', "E")},
      {"exponent sign +", text_of_cut_length("3", '3', "e+")},
      {"exponent sign -", text_of_cut_length("0.", '0', "1E-")},
      {"exponent digit", text_of_cut_length("0.", '0', "1e-2")},
      {"exponent digit, long exponent", text_of_cut_length("1e", '0', "5")},
  }};
  verification::MpfrConversion mpfr;
  int failures = 0;
  int cases = 0;
  for (const auto& [kind, text] : texts) {
    for (int next = -1; next < 256; ++next) {
      // -1: the input ends right after the cut.
      const std::string input =
          next < 0 ? text : text + static_cast<char>(next) + std::string("7\n");
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
        ++cases;
        const std::string difference = verification::check_two_entries(input, chunk, mpfr);
        if (!difference.empty()) {
          ++failures;
          std::printf("cut on %s, then byte %d, reads of %zu: %s\n", kind, next, chunk,
                      difference.c_str());
        }
      }
    }
  }
  std::printf("349-byte cut: %d cases, %d failures\n", cases, failures);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
