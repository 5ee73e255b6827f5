#include "mpfr_reference.hpp"

#include <mpfr.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace interesse::reference {

namespace {

// Rounds x (already rounded to its target precision) into the exponent
// range of a binary format with gradual underflow.
void fit_range(mpfr_t x, int inexact, mpfr_exp_t emin, mpfr_exp_t emax) {
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  inexact = mpfr_check_range(x, inexact, MPFR_RNDN);
  mpfr_subnormalize(x, inexact, MPFR_RNDN);
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
}

// Double: 53 bits, 2^-1074 to below 2^1024. Float: 24 bits, 2^-149 to below 2^128.
constexpr mpfr_exp_t double_emin = -1073;
constexpr mpfr_exp_t double_emax = 1024;
constexpr mpfr_exp_t float_emin = -148;
constexpr mpfr_exp_t float_emax = 128;

}  // namespace

float amount_from_text(const std::string& text) {
  mpfr_t as_double;
  mpfr_t as_float;
  mpfr_init2(as_double, 53);
  mpfr_init2(as_float, 24);
  // Round once, in the double format's range.
  mpfr_set_emin(double_emin);
  mpfr_set_emax(double_emax);
  int inexact = mpfr_strtofr(as_double, text.c_str(), nullptr, 10, MPFR_RNDN);
  fit_range(as_double, inexact, double_emin, double_emax);
  // Then again, from that double, in the float format's range.
  mpfr_set_emin(float_emin);
  mpfr_set_emax(float_emax);
  inexact = mpfr_set(as_float, as_double, MPFR_RNDN);
  fit_range(as_float, inexact, float_emin, float_emax);
  const float result = mpfr_get_flt(as_float, MPFR_RNDN);
  mpfr_clear(as_double);
  mpfr_clear(as_float);
  return result;
}

std::string amount_display(float amount) {
  std::string shown = std::signbit(amount) ? "-" : "";
  if (std::isinf(amount)) {
    return shown + "Infinity";
  }
  if (std::isnan(amount)) {
    return shown + "NaN";
  }
  if (amount == 0) {
    return shown + "0";
  }
  mpfr_t exact;
  mpfr_init2(exact, 24);
  mpfr_set_flt(exact, std::fabs(amount), MPFR_RNDN);
  // Six digits d1..d6 with the value 0.d1..d6 × 10^point.
  char digits[8];
  mpfr_exp_t point = 0;
  mpfr_get_str(digits, &point, 10, 6, exact, MPFR_RNDN);
  mpfr_clear(exact);
  std::string d(digits);
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
  }
  const long x = point - 1;  // the decimal exponent of d1
  if (x < -4 || x >= 6) {
    shown += d.substr(0, 1);
    if (d.size() > 1) {
      shown += "." + d.substr(1);
    }
    const long magnitude = std::labs(x);
    shown += std::string("e") + (x < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") +
             std::to_string(magnitude);
  } else if (x >= 0) {
    const auto whole = static_cast<std::size_t>(x + 1);
    if (d.size() <= whole) {
      shown += d + std::string(whole - d.size(), '0');
    } else {
      shown += d.substr(0, whole) + "." + d.substr(whole);
    }
  } else {
    shown += "0." + std::string(static_cast<std::size_t>(-x - 1), '0') + d;
  }
  return shown;
}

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

}  // namespace interesse::reference
