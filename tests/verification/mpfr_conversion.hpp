#pragma once

#include <mpfr.h>

#include <cstddef>
#include <string>

namespace verification {

// The entry conversion done by MPFR: the decimal text rounded to double
// precision with the double exponent range and its subnormals, then that
// value rounded to single precision with the float range, ties to even both
// times. A text too large for double becomes an infinity already in the
// first step; one too small for it becomes a zero of its sign.
class MpfrConversion {
 public:
  MpfrConversion() {
    mpfr_init2(as_double_, 53);
    mpfr_init2(as_float_, 24);
  }
  ~MpfrConversion() {
    mpfr_clear(as_double_);
    mpfr_clear(as_float_);
  }
  MpfrConversion(const MpfrConversion&) = delete;
  MpfrConversion& operator=(const MpfrConversion&) = delete;

  [[nodiscard]] double to_double(const std::string& text) {
    const ExponentRange range(double_emin, double_emax);
    int rounding =
        mpfr_strtofr(as_double_, with_bounded_exponent(text).c_str(), nullptr, 10, MPFR_RNDN);
    rounding = mpfr_check_range(as_double_, rounding, MPFR_RNDN);
    static_cast<void>(mpfr_subnormalize(as_double_, rounding, MPFR_RNDN));
    return mpfr_get_d(as_double_, MPFR_RNDN);  // exact: it fits
  }

  [[nodiscard]] float to_float(double value) {
    const ExponentRange range(float_emin, float_emax);
    int rounding = mpfr_set_d(as_float_, value, MPFR_RNDN);
    rounding = mpfr_check_range(as_float_, rounding, MPFR_RNDN);
    static_cast<void>(mpfr_subnormalize(as_float_, rounding, MPFR_RNDN));
    return mpfr_get_flt(as_float_, MPFR_RNDN);  // exact: it fits
  }

  [[nodiscard]] float amount(const std::string& text) { return to_float(to_double(text)); }

 private:
  // MPFR 4.2 overflows inside mpfr_strtofr on texts such as
  // ".01e-50000000000000000000001" and gives infinity instead of zero. A
  // number text has at most 349 digits, so every exponent beyond a million in
  // size gives the same value as a million does; the reference cuts it there.
  static std::string with_bounded_exponent(const std::string& text) {
    const std::size_t mark = text.find_first_of("eE");
    if (mark == std::string::npos) {
      return text;
    }
    std::size_t digits = mark + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
      ++digits;
    }
    const std::size_t significant = text.find_first_not_of('0', digits);
    constexpr std::size_t bound_digits = 7;  // 1000000
    if (significant == std::string::npos || text.size() - significant < bound_digits) {
      return text;
    }
    return text.substr(0, digits) + "1000000";
  }

  // MPFR's exponents count a mantissa in [0.5, 1): the smallest subnormal
  // double is 2^-1074 = 0.5 * 2^-1073, the largest finite one is below 2^1024.
  static constexpr mpfr_exp_t double_emin = -1073;
  static constexpr mpfr_exp_t double_emax = 1024;
  static constexpr mpfr_exp_t float_emin = -148;
  static constexpr mpfr_exp_t float_emax = 128;

  // Sets MPFR's exponent range for one rounding and puts the old one back.
  class ExponentRange {
   public:
    ExponentRange(mpfr_exp_t emin, mpfr_exp_t emax)
        : old_emin_(mpfr_get_emin()), old_emax_(mpfr_get_emax()) {
      static_cast<void>(mpfr_set_emin(emin));
      static_cast<void>(mpfr_set_emax(emax));
    }
    ~ExponentRange() {
      static_cast<void>(mpfr_set_emin(old_emin_));
      static_cast<void>(mpfr_set_emax(old_emax_));
    }
    ExponentRange(const ExponentRange&) = delete;
    ExponentRange& operator=(const ExponentRange&) = delete;

   private:
    mpfr_exp_t old_emin_;
    mpfr_exp_t old_emax_;
  };

  mpfr_t as_double_;
  mpfr_t as_float_;
};

}  // namespace verification
