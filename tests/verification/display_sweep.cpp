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
#include "sweep_order.hpp"

namespace {

using verification::expected_display;
using verification::Reference;

constexpr std::uint64_t all_patterns = std::uint64_t{1} << 32;
constexpr int max_mismatches = 10;

std::string exact_value(float amount) {
  std::array<char, 160> text{};
  std::snprintf(text.data(), text.size(), "%.120g", static_cast<double>(amount));
  return text.data();
}

struct Options {
  std::uint64_t first = 0;
  std::uint64_t count = all_patterns;
  unsigned threads = 2;
  Reference reference = Reference::glibc;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--first") {
      options.first =
          std::min<std::uint64_t>(std::strtoull(value.data(), nullptr, 0), all_patterns);
    } else if (name == "--count") {
      options.count =
          std::min<std::uint64_t>(std::strtoull(value.data(), nullptr, 0), all_patterns);
    } else if (name == "--threads") {
      options.threads =
          static_cast<unsigned>(std::max(1UL, std::strtoul(value.data(), nullptr, 0)));
    } else if (name == "--reference" && value == "mpfr") {
      options.reference = Reference::mpfr;
    } else if (name == "--reference" && value == "glibc") {
      options.reference = Reference::glibc;
    } else {
      std::fprintf(
          stderr,
          "usage: display_sweep [--first N] [--count N] [--threads N] [--reference glibc|mpfr]\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::atomic<int> mismatches{0};
  std::atomic<std::uint64_t> checked{0};
  std::mutex report;
  const auto start = std::chrono::steady_clock::now();

  const auto check_block = [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t index = first; index < last; ++index) {
      const auto amount = std::bit_cast<float>(verification::pattern_at(index));
      const interesse::AmountText ours(amount);
      const std::string expected = expected_display(amount, options.reference);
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
      static_cast<unsigned long long>(end),
      options.reference == Reference::glibc ? "glibc printf" : "MPFR", mismatches.load(),
      seconds.count());
  return mismatches.load() == 0 && checked.load() == end - options.first ? EXIT_SUCCESS
                                                                         : EXIT_FAILURE;
}
