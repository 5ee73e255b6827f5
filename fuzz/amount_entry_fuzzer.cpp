// Arbitrary bytes as standard input to two amount entries in a row, checked
// against the model of the entry rules and MPFR (tests/verification).
//
// The first byte of the fuzzer's input chooses how many bytes each read of
// standard input hands over (1 to 16, or up to a whole buffer), so that the
// entries meet the end of a read at every point of a number; the rest is the
// input itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "entry_check.hpp"
#include "mpfr_conversion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  constexpr std::size_t small_reads = 16;
  const std::size_t chunk = data[0] < small_reads ? std::size_t{data[0]} + 1 : 4096;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands over bytes
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  static verification::MpfrConversion mpfr;
  const std::string difference = verification::check_two_entries(input, chunk, mpfr);
  if (!difference.empty()) {
    std::fprintf(stderr, "amount entry differs from its rules: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
