// Correct rounding of entry and display, checked against MPFR on a seeded
// corpus weighted towards the hard cases: ties and near-ties of both
// roundings, subnormals, the edges of both ranges.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "amount_bits.hpp"
#include "console_output.hpp"
#include "decimal_texts.hpp"
#include "display_reference.hpp"
#include "mpfr_conversion.hpp"
#include "number_conversion.hpp"
#include "number_scanner.hpp"

namespace interesse {
namespace {

constexpr std::uint64_t seed = 20261216;
constexpr int max_reported = 10;

using testing_support::bits_of;

// Counts cases and reports the first few mismatches in full.
class Checker {
 public:
  void entry(const std::string& text) {
    if (text.size() > max_number_text) {
      return;  // longer texts never reach the conversion whole
    }
    ++checked_;
    const float ours = amount_from_text(text);
    const float expected = mpfr_.amount(text);
    if (bits_of(ours) != bits_of(expected) && ++mismatches_ <= max_reported) {
      ADD_FAILURE() << "text " << text << ": ours " << std::hexfloat << ours << " (0x" << std::hex
                    << bits_of(ours) << "), expected " << expected << " (0x" << bits_of(expected)
                    << ")";
    }
  }

  void display(float amount) {
    ++checked_;
    const std::string ours(AmountText(amount).view());
    const std::string expected =
        verification::expected_display(amount, verification::Reference::mpfr);
    if (ours != expected && ++mismatches_ <= max_reported) {
      ADD_FAILURE() << "bits 0x" << std::hex << bits_of(amount) << " (" << std::hexfloat << amount
                    << "): ours " << ours << ", expected " << expected;
    }
  }

  [[nodiscard]] long checked() const { return checked_; }
  [[nodiscard]] long mismatches() const { return mismatches_; }

 private:
  verification::MpfrConversion mpfr_;
  long checked_ = 0;
  long mismatches_ = 0;
};

float random_finite_float(std::mt19937_64& random) {
  std::uniform_int_distribution<std::uint32_t> bits(1, 0x7f7fffff);
  return std::bit_cast<float>(bits(random));
}

// Texts at and around the midpoint between a float and the next one up.
void check_around_midpoint(Checker& check, float low, const std::string& sign) {
  // Above the largest float the next one up would be 2^128, were there one.
  const auto exact_low = static_cast<double>(low);
  const auto below = static_cast<double>(std::nextafter(low, 0.0F));
  const auto high = static_cast<double>(std::nextafter(low, HUGE_VALF));
  const double spacing = std::isinf(high) ? exact_low - below : high - exact_low;
  // Exact in double: half a float's spacing takes one bit more.
  const double midpoint = exact_low + spacing / 2;
  // The tie itself, and a double's ulp above and below it.
  for (const int quarters : {0, 4, -4}) {
    check.entry(sign + decimal_texts::exact_decimal(midpoint, quarters));
  }
  // Texts whose nearest double is the midpoint itself, a tie for the second
  // rounding that a single rounding would not see; and exact double ties.
  for (const int quarters : {1, -1, 2, -2}) {
    check.entry(sign + decimal_texts::exact_decimal(midpoint, quarters));
  }
  // Short decimals near the tie, as people type them.
  for (const int digits : {9, 12, 17, 25}) {
    check.entry(sign + decimal_texts::rounded_decimal(midpoint, digits));
  }
}

std::string random_digits(std::mt19937_64& random, int count) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + digit(random));
  }
  return digits;
}

// A number text in any of the forms entry accepts, with its exponent in the
// ranges where something happens.
std::string random_number_text(std::mt19937_64& random) {
  std::uniform_int_distribution<int> length(1, 60);
  std::uniform_int_distribution<int> choice(0, 9);
  std::string text = choice(random) < 3 ? "-" : (choice(random) < 2 ? "+" : "");
  std::string digits = random_digits(random, length(random));
  std::uniform_int_distribution<std::size_t> point(0, digits.size());
  if (choice(random) < 7) {
    digits.insert(point(random), ".");
  }
  text += digits;
  static constexpr int exponent_ranges[][2] = {{-60, 50},    {-55, -38}, {30, 45},
                                               {-340, -300}, {290, 330}, {-400, 400}};
  const auto& range = exponent_ranges[static_cast<std::size_t>(choice(random)) % 6];
  std::uniform_int_distribution<int> exponent(range[0], range[1]);
  text += (choice(random) < 5 ? "e" : "E") + std::to_string(exponent(random));
  return text;
}

TEST(RoundingReferenceTest, EntryRoundsLikeMpfrThroughDoubleToFloat) {
  std::mt19937_64 random(seed);
  Checker check;
  for (int i = 0; i < 70'000; ++i) {
    check_around_midpoint(check, random_finite_float(random), i % 2 == 0 ? "" : "-");
  }
  // Every binade edge and the subnormals, where the spacing changes.
  for (std::uint32_t bits = 0; bits < 0x7f800000; bits += 0x00200000) {
    check_around_midpoint(check, std::bit_cast<float>(bits), "");
    check_around_midpoint(check, std::bit_cast<float>(bits + 1), "");
  }
  check_around_midpoint(check, std::bit_cast<float>(0x7f7fffffU), "");  // towards infinity
  for (int i = 0; i < 250'000; ++i) {
    check.entry(random_number_text(random));
  }
  // Long texts up to the 349-byte cut.
  for (int i = 0; i < 2'000; ++i) {
    std::uniform_int_distribution<int> length(100, 340);
    std::string text = random_digits(random, length(random));
    text.insert(text.size() / 3, ".");
    check.entry(text + "e-" + std::to_string(length(random) % 60));
  }
  EXPECT_GE(check.checked(), 1'000'000);
  EXPECT_EQ(check.mismatches(), 0);
}

TEST(RoundingReferenceTest, DisplayRoundsLikeMpfr) {
  std::mt19937_64 random(seed);
  Checker check;
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int i = 0; i < 700'000; ++i) {
    check.display(std::bit_cast<float>(any_bits(random)));
  }
  // Around every power of ten, where the digits carry and the form switches.
  for (int exponent = -45; exponent <= 38; ++exponent) {
    const auto power = static_cast<float>(std::pow(10.0, exponent));
    float below = power;
    float above = power;
    for (int step = 0; step < 300; ++step) {
      check.display(below);
      check.display(above);
      below = std::nextafter(below, 0.0F);
      above = std::nextafter(above, HUGE_VALF);
    }
  }
  // Exact ties at the sixth digit: odd multiples of 5 above a million and
  // halves between 100000 and a million, all exactly representable.
  for (std::uint32_t n = 1'000'005; n < 16'777'216; n += 30) {
    check.display(static_cast<float>(n));
  }
  for (std::uint32_t n = 100'000; n < 1'000'000; n += 7) {
    check.display(static_cast<float>(n) + 0.5F);
  }
  EXPECT_GE(check.checked(), 1'000'000);
  EXPECT_EQ(check.mismatches(), 0);
}

}  // namespace
}  // namespace interesse
