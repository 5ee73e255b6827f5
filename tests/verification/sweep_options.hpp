#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sweep_order.hpp"

namespace verification {

// What part of the stride order a sweep checks, and with how many threads.
struct SweepOptions {
  std::uint64_t first = 0;
  std::uint64_t count = all_patterns;
  unsigned threads = 2;
};

// Reads the arguments as name and value pairs: "--first N", "--count N" and
// "--threads N", and any other pair through take_other(name, value), which
// returns whether it knew that pair. A pair that neither knows prints the
// usage line and exits with 2.
template <typename TakeOther>
SweepOptions parse_sweep_options(int argc, char** argv, const char* usage,
                                 const TakeOther& take_other) {
  SweepOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* const value = argv[i + 1];
    if (name == "--first") {
      options.first = std::min<std::uint64_t>(std::strtoull(value, nullptr, 0), all_patterns);
    } else if (name == "--count") {
      options.count = std::min<std::uint64_t>(std::strtoull(value, nullptr, 0), all_patterns);
    } else if (name == "--threads") {
      options.threads = static_cast<unsigned>(std::max(1UL, std::strtoul(value, nullptr, 0)));
    } else if (!take_other(name, std::string_view(value))) {
      std::fprintf(stderr, "usage: %s\n", usage);
      std::exit(2);
    }
  }
  return options;
}

}  // namespace verification
