// Compares the entry conversion with MPFR where it is hardest: at the exact
// midpoint between two neighbouring floats and around it. For each float
// visited (and the next one away from zero) it converts
//
//   - the exact decimal text of the midpoint m,
//   - m plus and minus a tiny amount, whose nearest double is m itself, so
//     that the two roundings (to double, then to float) differ from one,
//   - m plus and minus half an ulp of double exactly, where the first
//     rounding is itself a tie, and just beyond those points,
//   - m to nine significant digits, the shortest text a user would type.
//
//   midpoint_sweep [--first N] [--count N] [--threads N]
//
// The floats are visited in the same prime-stride order as the display
// sweep, so any count spans every exponent and both signs. Stops after ten
// mismatches.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mpfr_conversion.hpp"
#include "number_conversion.hpp"
#include "sweep_options.hpp"
#include "sweep_order.hpp"

namespace {

using verification::all_patterns;

constexpr int max_mismatches = 10;

// The exact decimal text of a long double, without trailing zeros. glibc
// prints every digit exactly when asked for enough of them; 150 is more than
// any value used here has.
std::string exact_text(long double value) {
  std::array<char, 256> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.150Le", value);
  std::string text = buffer.data();
  const std::size_t mark = text.find('e');
  std::string mantissa = text.substr(0, mark);
  while (mantissa.back() == '0') {
    mantissa.pop_back();
  }
  if (mantissa.back() == '.') {
    mantissa.pop_back();
  }
  return mantissa + text.substr(mark);
}

// Moves a decimal text by one unit in a digit far below any double's
// precision (the 30th significant digit or beyond), up or down.
std::string nudged(const std::string& text, bool up) {
  const std::size_t mark = text.find('e');
  std::string mantissa = text.substr(0, mark);
  if (mantissa.find('.') == std::string::npos) {
    mantissa += '.';
  }
  while (mantissa.size() < 32) {
    mantissa += '0';
  }
  if (up) {
    mantissa += '1';
  } else {
    // Subtract one in the last place; the value is positive and not that
    // last digit alone, so the borrow stops before the leading digit.
    std::size_t i = mantissa.size() - 1;
    for (; mantissa[i] == '0' || mantissa[i] == '.'; --i) {
      if (mantissa[i] == '0') {
        mantissa[i] = '9';
      }
    }
    --mantissa[i];
  }
  return mantissa + text.substr(mark);
}

std::string nine_digits(long double value) {
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.8Le", value);
  return buffer.data();
}

struct Mismatch {
  std::string text;
  float ours;
  float expected;
};

// Checks the texts around the midpoint above the magnitude of one float;
// returns the texts where ours and MPFR's amounts differ.
class MidpointCheck {
 public:
  std::vector<Mismatch> run(float lower) {
    std::vector<Mismatch> mismatches;
    const float magnitude = std::fabs(lower);
    const float upper = std::nextafter(magnitude, std::numeric_limits<float>::infinity());
    // Above the largest float the next value would be 2^128.
    const long double upper_value =
        std::isinf(upper) ? std::ldexp(1.0L, 128) : static_cast<long double>(upper);
    const long double midpoint = (static_cast<long double>(magnitude) + upper_value) / 2;
    // Half an ulp of double at the midpoint, exactly.
    const long double half_ulp = std::ldexp(1.0L, std::ilogb(static_cast<double>(midpoint)) - 53);
    const std::string sign = std::signbit(lower) ? "-" : "";

    const std::string at = exact_text(midpoint);
    const std::string above_tie = exact_text(midpoint + half_ulp);
    const std::string below_tie = exact_text(midpoint - half_ulp);
    const std::array texts{at,
                           nudged(at, true),
                           nudged(at, false),
                           above_tie,
                           nudged(above_tie, true),
                           nudged(above_tie, false),
                           below_tie,
                           nudged(below_tie, true),
                           nudged(below_tie, false),
                           nine_digits(midpoint)};
    for (const std::string& magnitude_text : texts) {
      const std::string text = sign + magnitude_text;
      const float ours = interesse::amount_from_text(text);
      const float expected = reference_.amount(text);
      if (std::bit_cast<std::uint32_t>(ours) != std::bit_cast<std::uint32_t>(expected)) {
        mismatches.push_back({text, ours, expected});
      }
    }
    // The exact midpoint is a double, so it must go to the even neighbour:
    // this guards the reference and the text construction themselves.
    const float at_midpoint = std::fabs(reference_.amount(at));
    const bool lower_is_even = (std::bit_cast<std::uint32_t>(magnitude) & 1U) == 0;
    if (at_midpoint != (lower_is_even ? magnitude : upper)) {
      mismatches.push_back({"reference at " + at, at_midpoint, lower_is_even ? magnitude : upper});
    }
    return mismatches;
  }

 private:
  verification::MpfrConversion reference_;
};

}  // namespace

int main(int argc, char** argv) {
  const verification::SweepOptions options = verification::parse_sweep_options(
      argc, argv, "midpoint_sweep [--first N] [--count N] [--threads N]",
      [](std::string_view /*name*/, std::string_view /*value*/) { return false; });
  std::atomic<int> mismatches{0};
  std::atomic<std::uint64_t> floats_checked{0};
  std::mutex report;
  const auto start = std::chrono::steady_clock::now();

  const auto check_block = [&](std::uint64_t first, std::uint64_t last) {
    MidpointCheck check;
    std::uint64_t finite = 0;
    for (std::uint64_t index = first; index < last; ++index) {
      const auto lower = std::bit_cast<float>(verification::pattern_at(index));
      if (!std::isfinite(lower)) {
        continue;
      }
      ++finite;
      for (const Mismatch& mismatch : check.run(lower)) {
        const std::lock_guard lock(report);
        if (mismatches.fetch_add(1) < max_mismatches) {
          std::printf("mismatch: float 0x%08x  text %s  ours %.9g (0x%08x)  MPFR %.9g (0x%08x)\n",
                      static_cast<unsigned>(verification::pattern_at(index)), mismatch.text.c_str(),
                      static_cast<double>(mismatch.ours),
                      static_cast<unsigned>(std::bit_cast<std::uint32_t>(mismatch.ours)),
                      static_cast<double>(mismatch.expected),
                      static_cast<unsigned>(std::bit_cast<std::uint32_t>(mismatch.expected)));
        }
      }
    }
    floats_checked.fetch_add(finite);
  };
  const std::uint64_t end = std::min(options.first + options.count, all_patterns);
  const auto report_progress = [&](std::uint64_t done_below) {
    verification::print_progress(options.first, done_below, mismatches.load(), start);
  };
  verification::run_in_blocks(
      options.first, end, options.threads, std::uint64_t{1} << 12, std::uint64_t{1} << 22,
      check_block, [&] { return mismatches.load() >= max_mismatches; }, report_progress);

  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf(
      "entry conversion: midpoints above %llu finite floats (indices %llu to %llu of %llu in "
      "stride order), 10 texts each, %d mismatches, %.1f s\n",
      static_cast<unsigned long long>(floats_checked.load()),
      static_cast<unsigned long long>(options.first), static_cast<unsigned long long>(end),
      static_cast<unsigned long long>(all_patterns), mismatches.load(), seconds.count());
  return mismatches.load() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
