// The SSE2 form of the bulk scans: 16-byte compares, which every x86-64
// processor has; without a popcount instruction in that baseline, bits are
// counted in software. Built with the package's own flags.

#include <emmintrin.h>

#include "line_kernels.h"

namespace text_streams::kernels {

namespace {

struct Sse2Masks {
  static constexpr bool use_blocks = true;
  // copy_run moves 16 bytes at a time.
  static constexpr std::size_t overread = 16;
  static constexpr std::size_t slack = 16;

  static std::uint64_t equal(const char* at, char value) {
    const __m128i wanted = _mm_set1_epi8(value);
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
      auto part_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      mask |= static_cast<std::uint64_t>(part_bits) << (16 * part);
    }
    return mask;
  }
  // Inline: without the instruction the compiler calls a library routine.
  static std::size_t bits(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<std::size_t>((mask * 0x0101010101010101u) >> 56);
  }
  static std::size_t lowest(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  static std::size_t highest(std::uint64_t mask) {
    return 63 - static_cast<std::size_t>(__builtin_clzll(mask));
  }

  static void copy_run(char* out, const char* in, std::size_t length) {
    for (std::size_t k = 0; k < length; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
  }
};

}  // namespace

const LineKernels sse2_kernels = LineScan<Sse2Masks>::table(VectorForm::sse2);

}  // namespace text_streams::kernels
