#pragma once

#include <string>

// Decimal texts of exactly known value, made with MPFR, for the rounding
// checks: ties and near-ties of both roundings.
namespace interesse::decimal_texts {

// The exact decimal value of value + quarters × (a quarter of value's ulp as
// a double) as "d.ddd...e±X", with as many digits as it takes: such numbers
// are dyadic rationals, so their expansions end.
std::string exact_decimal(double value, int quarter_ulps = 0);

// value rounded to `digits` significant decimal digits, as "d.ddd...e±X".
std::string rounded_decimal(double value, int digits);

}  // namespace interesse::decimal_texts
