#pragma once
// Masks of the bytes of a 64-byte block that equal a value: the bulk scans of
// line chunks, which count and place many short lines at once.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text_streams {

// Bytes looked at per mask: one bit each.
constexpr std::size_t mask_width = 64;

// Bit k is set when at[k] equals value, for k in 0..63.
inline std::uint64_t byte_mask(const char* at, char value) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(value);
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < mask_width; ++k)
    mask |= static_cast<std::uint64_t>(at[k] == value) << k;
  return mask;
#endif
}

// The number of bits set, inline: without a popcount instruction in the
// target the compiler calls a library routine for each mask.
inline std::size_t bits_set(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555u;
  mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
  mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<std::size_t>((mask * 0x0101010101010101u) >> 56);
}

// Positions of the lowest and the highest bit set; mask is not 0.
inline std::size_t lowest_bit(std::uint64_t mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask));
}
inline std::size_t highest_bit(std::uint64_t mask) {
  return mask_width - 1 - static_cast<std::size_t>(__builtin_clzll(mask));
}

}  // namespace text_streams
