#pragma once

// The amount display written out again from independently rounded digits:
// six significant digits from glibc's printf or from MPFR, then the plain
// and exponent forms. Shares no code with the program's display, which uses
// std::to_chars.

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace verification {

// A magnitude rounded to six significant digits: d1.d2d3d4d5d6 × 10^exponent.
struct SixDigits {
  std::array<char, 6> digits{};
  int exponent = 0;
};

// glibc formats the exact binary value with its own multi-precision code and
// rounds ties to even in the default rounding mode.
inline SixDigits six_digits_from_printf(double magnitude) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.5e", magnitude);
  // "d.ddddde+XX"
  SixDigits result;
  result.digits[0] = text[0];
  for (std::size_t i = 1; i < 6; ++i) {
    result.digits[i] = text[i + 1];
  }
  result.exponent = std::atoi(&text[8]);
  return result;
}

inline SixDigits six_digits_from_mpfr(float magnitude) {
  mpfr_t exact;
  mpfr_init2(exact, 24);
  mpfr_set_flt(exact, magnitude, MPFR_RNDN);
  std::array<char, 8> digits{};
  mpfr_exp_t point = 0;
  mpfr_get_str(digits.data(), &point, 10, 6, exact, MPFR_RNDN);
  mpfr_clear(exact);
  // MPFR gives 0.d1...d6 × 10^point.
  SixDigits result;
  std::copy_n(digits.begin(), 6, result.digits.begin());
  result.exponent = static_cast<int>(point) - 1;
  return result;
}

enum class Reference { glibc, mpfr };

// The display rules, written out from the rounded digits.
inline std::string expected_display(float amount, Reference reference) {
  std::string out;
  if (std::signbit(amount)) {
    out += '-';
  }
  if (std::isinf(amount)) {
    return out + "Infinity";
  }
  if (std::isnan(amount)) {
    return out + "NaN";
  }
  if (amount == 0.0F) {
    return out + "0";
  }
  const float magnitude = std::fabs(amount);
  const SixDigits rounded = reference == Reference::glibc
                                ? six_digits_from_printf(static_cast<double>(magnitude))
                                : six_digits_from_mpfr(magnitude);
  std::string digits(rounded.digits.begin(), rounded.digits.end());
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  const int x = rounded.exponent;
  if (x < -4 || x >= 6) {
    out += digits.front();
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    const int size = std::abs(x);
    out += x < 0 ? "e-" : "e+";
    if (size < 10) {
      out += '0';
    }
    out += std::to_string(size);
  } else if (x >= 0) {
    const auto whole = static_cast<std::size_t>(x + 1);
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole);
      out += '.';
      out += digits.substr(whole);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-x - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace verification
