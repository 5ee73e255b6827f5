#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace verification {

// Every single-precision bit pattern, 2^32 of them.
inline constexpr std::uint64_t all_patterns = std::uint64_t{1} << 32;

// Walks indices 0, 1, 2, ... but visits the value index * stride (mod 2^32).
// The stride is an odd prime, so the walk is a permutation of all 2^32 bit
// patterns, and since it is large and irregular, any prefix of the walk
// already mixes every sign, exponent and mantissa region. A run stopped early,
// or a share run in CI, still spans every exponent.
inline constexpr std::uint32_t sweep_stride = 2'654'435'761U;

[[nodiscard]] constexpr std::uint32_t pattern_at(std::uint64_t index) noexcept {
  return static_cast<std::uint32_t>(index * sweep_stride);
}

// Runs check(first, last) on blocks of the indices from `begin` to `end`,
// from several threads, until every block is done or stop() returns true.
// Every `report_every` indices it calls report(done_below): every index from
// `begin` to done_below has been checked, so a stopped run can be resumed
// there.
template <typename CheckBlock, typename ShouldStop, typename Report>
void run_in_blocks(std::uint64_t begin, std::uint64_t end, unsigned threads,
                   std::uint64_t block_size, std::uint64_t report_every, const CheckBlock& check,
                   const ShouldStop& stop, const Report& report) {
  constexpr std::uint64_t idle = ~std::uint64_t{0};
  std::atomic<std::uint64_t> next_block{begin};
  std::vector<std::atomic<std::uint64_t>> working_on(threads);
  for (auto& start : working_on) {
    start = idle;
  }
  std::atomic<std::uint64_t> next_report{begin + report_every};
  std::mutex reporting;
  const auto done_below = [&] {
    std::uint64_t below = std::min(next_block.load(), end);
    for (const auto& start : working_on) {
      below = std::min(below, start.load());
    }
    return below;
  };
  // Plain threads joined by hand: libc++ 14 has no std::jthread.
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      while (!stop()) {
        {
          const std::lock_guard lock(reporting);
          const std::uint64_t claimed = next_block.fetch_add(block_size);
          working_on[t] = claimed < end ? claimed : idle;
          if (claimed >= end) {
            return;
          }
        }
        const std::uint64_t first = working_on[t].load();
        check(first, std::min(first + block_size, end));
        const std::lock_guard lock(reporting);
        working_on[t] = idle;
        const std::uint64_t below = done_below();
        if (below >= next_report.load() && below < end) {
          report(below);
          next_report = below + report_every;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

// Says how far a run that began at index `first` has come: every index below
// done_below is checked, so a stopped run can be resumed there.
inline void print_progress(std::uint64_t first, std::uint64_t done_below, int mismatches,
                           std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> so_far = std::chrono::steady_clock::now() - start;
  std::printf("progress: indices %llu to %llu done, %d mismatches, %.0f s\n",
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(done_below),
              mismatches, so_far.count());
  std::fflush(stdout);
}

}  // namespace verification
