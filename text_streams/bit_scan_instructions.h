#pragma once
// The bit count and scans of the mask forms built for processors with the
// popcount and bit-manipulation instructions (vector_avx2.cpp and
// vector_avx512.cpp): one instruction each. Include only in files compiled
// with those instructions enabled.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace text_streams::kernels {

struct BitScanInstructions {
  static std::size_t bits(std::uint64_t mask) {
    return static_cast<std::size_t>(_mm_popcnt_u64(mask));
  }
  // Positions of the lowest and the highest bit set; mask is not 0.
  static std::size_t lowest(std::uint64_t mask) {
    return static_cast<std::size_t>(_tzcnt_u64(mask));
  }
  static std::size_t highest(std::uint64_t mask) {
    return 63 - static_cast<std::size_t>(__builtin_clzll(mask));
  }
};

}  // namespace text_streams::kernels
