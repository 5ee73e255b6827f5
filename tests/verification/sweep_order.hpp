#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace verification {

// Walks indices 0, 1, 2, ... but visits the value index * stride (mod 2^32).
// The stride is an odd prime, so the walk is a permutation of all 2^32 bit
// patterns, and since it is large and irregular, any prefix of the walk
// already mixes every sign, exponent and mantissa region. A run stopped early,
// or a share run in CI, still spans every exponent.
inline constexpr std::uint32_t sweep_stride = 2'654'435'761U;

[[nodiscard]] constexpr std::uint32_t pattern_at(std::uint64_t index) noexcept {
  return static_cast<std::uint32_t>(index * sweep_stride);
}

// Runs check(first, last) on blocks of indices below count, from several
// threads, until every block is done or stop() returns true.
template <typename CheckBlock, typename ShouldStop>
void run_in_blocks(std::uint64_t count, unsigned threads, std::uint64_t block_size,
                   const CheckBlock& check, const ShouldStop& stop) {
  std::atomic<std::uint64_t> next_block{0};
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        if (stop()) {
          return;
        }
        const std::uint64_t first = next_block.fetch_add(block_size);
        if (first >= count) {
          return;
        }
        check(first, first + block_size < count ? first + block_size : count);
      }
    });
  }
}

}  // namespace verification
