// Compares the amount display of every single-precision bit pattern with an
// independent reference: the six rounded digits come from glibc's printf (or,
// slower, from MPFR), and the form rules are applied here from those digits.
// Neither route shares code with the program's display, which uses
// std::to_chars.
//
//   display_sweep [--first N] [--count N] [--threads N] [--reference glibc|mpfr]
//
// Exits with 0 only when every pattern checked matched. Stops after ten
// mismatches and prints each one.

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "console_output.hpp"
#include "display_reference.hpp"
#include "sweep_options.hpp"
#include "sweep_order.hpp"

namespace {

using verification::all_patterns;
using verification::expected_display;
using verification::Reference;

constexpr int max_mismatches = 10;

std::string exact_value(float amount) {
  std::array<char, 160> text{};
  std::snprintf(text.data(), text.size(), "%.120g", static_cast<double>(amount));
  return text.data();
}

// Reads the sweep's options, and the reference into `reference`.
verification::SweepOptions parse_options(int argc, char** argv, Reference& reference) {
  return verification::parse_sweep_options(
      argc, argv, "display_sweep [--first N] [--count N] [--threads N] [--reference glibc|mpfr]",
      [&](std::string_view name, std::string_view value) {
        if (name != "--reference" || (value != "mpfr" && value != "glibc")) {
          return false;
        }
        reference = value == "mpfr" ? Reference::mpfr : Reference::glibc;
        return true;
      });
}

}  // namespace

int main(int argc, char** argv) {
  Reference reference = Reference::glibc;
  const verification::SweepOptions options = parse_options(argc, argv, reference);
  std::atomic<int> mismatches{0};
  std::atomic<std::uint64_t> checked{0};
  std::mutex report;
  const auto start = std::chrono::steady_clock::now();

  const auto check_block = [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t index = first; index < last; ++index) {
      const auto amount = std::bit_cast<float>(verification::pattern_at(index));
      const interesse::AmountText ours(amount);
      const std::string expected = expected_display(amount, reference);
      if (ours.view() != expected) {
        const std::lock_guard lock(report);
        if (mismatches.fetch_add(1) < max_mismatches) {
          std::printf("mismatch: bits 0x%08x  exact %s  ours \"%.*s\"  expected \"%s\"\n",
                      static_cast<unsigned>(verification::pattern_at(index)),
                      exact_value(amount).c_str(), static_cast<int>(ours.view().size()),
                      ours.view().data(), expected.c_str());
        }
      }
    }
    checked.fetch_add(last - first);
  };
  const std::uint64_t end = std::min(options.first + options.count, all_patterns);
  const auto report_progress = [&](std::uint64_t done_below) {
    verification::print_progress(options.first, done_below, mismatches.load(), start);
  };
  verification::run_in_blocks(
      options.first, end, options.threads, std::uint64_t{1} << 16, std::uint64_t{1} << 28,
      check_block, [&] { return mismatches.load() >= max_mismatches; }, report_progress);

  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf(
      "amount display: %llu of %llu bit patterns checked (indices %llu to %llu in stride order) "
      "against %s, %d mismatches, %.1f s\n",
      static_cast<unsigned long long>(checked.load()),
      static_cast<unsigned long long>(all_patterns), static_cast<unsigned long long>(options.first),
      static_cast<unsigned long long>(end), reference == Reference::glibc ? "glibc printf" : "MPFR",
      mismatches.load(), seconds.count());
  return mismatches.load() == 0 && checked.load() == end - options.first ? EXIT_SUCCESS
                                                                         : EXIT_FAILURE;
}
