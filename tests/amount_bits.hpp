#pragma once

// Amounts as bit patterns, so that a test compares them bit for bit: -0
// against +0, the sign of a NaN and a slip of one unit in the last place all
// show.

#include <bit>
#include <cstdint>

namespace interesse::testing_support {

inline std::uint32_t bits_of(float amount) { return std::bit_cast<std::uint32_t>(amount); }
inline float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

inline constexpr std::uint32_t inf = 0x7f800000;
inline constexpr std::uint32_t minus_inf = 0xff800000;
inline constexpr std::uint32_t minus_zero = 0x80000000;
inline constexpr std::uint32_t f0 = 0x00000000;
inline constexpr std::uint32_t f1 = 0x3f800000;
inline constexpr std::uint32_t f5 = 0x40a00000;
inline constexpr std::uint32_t f1000 = 0x447a0000;

}  // namespace interesse::testing_support
