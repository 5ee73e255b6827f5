#include "decimal_texts.hpp"

#include <mpfr.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace interesse::decimal_texts {

namespace {

// x as "d.ddd...e±X" with at most `digits` significant digits, trailing zeros dropped.
std::string scientific(mpfr_t x, std::size_t digits) {
  std::string text(digits + 8, '\0');
  mpfr_exp_t point = 0;
  mpfr_get_str(text.data(), &point, 10, digits, x, MPFR_RNDN);
  text.resize(text.find('\0'));
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  while (text.size() > 1 && text.back() == '0') {
    text.pop_back();
  }
  std::string result = sign + text.substr(0, 1);
  if (text.size() > 1) {
    result += "." + text.substr(1);
  }
  return result + "e" + std::to_string(point - 1);
}

}  // namespace

std::string exact_decimal(double value, int quarter_ulps) {
  mpfr_t x;
  mpfr_t step;
  mpfr_init2(x, 64);
  mpfr_init2(step, 64);
  mpfr_set_d(x, value, MPFR_RNDN);
  const double ulp = std::nextafter(std::fabs(value), HUGE_VAL) - std::fabs(value);
  mpfr_set_d(step, ulp, MPFR_RNDN);
  mpfr_mul_si(step, step, quarter_ulps, MPFR_RNDN);
  mpfr_div_ui(step, step, 4, MPFR_RNDN);
  mpfr_add(x, x, step, MPFR_RNDN);  // exact: 64 bits hold it
  // Entry takes at most 349 bytes, so longer expansions are of no use: one
  // that needs more digits than this comes out too long and is passed over.
  std::string text = scientific(x, 360);
  mpfr_clear(x);
  mpfr_clear(step);
  return text;
}

std::string rounded_decimal(double value, int digits) {
  mpfr_t x;
  mpfr_init2(x, 53);
  mpfr_set_d(x, value, MPFR_RNDN);
  std::string text = scientific(x, static_cast<std::size_t>(digits));
  mpfr_clear(x);
  return text;
}

}  // namespace interesse::decimal_texts
