#pragma once

#include <string>

// Independent answers from MPFR, sharing no code with the program.
namespace interesse::reference {

// A number text as amount entry must store it: correctly rounded to double,
// then to float, ties to even both times, with the two formats' ranges
// (overflow to infinity, gradual underflow to subnormals and signed zero).
float amount_from_text(const std::string& text);

// An amount as it must be shown: six significant digits from its exact
// value, ties to even, then the plain or exponent form.
std::string amount_display(float amount);

// The exact decimal value of value + quarters × (a quarter of value's ulp as
// a double) as "d.ddd...e±X", with as many digits as it takes: such numbers
// are dyadic rationals, so their expansions end.
std::string exact_decimal(double value, int quarter_ulps = 0);

// value rounded to `digits` significant decimal digits, as "d.ddd...e±X".
std::string rounded_decimal(double value, int digits);

}  // namespace interesse::reference
