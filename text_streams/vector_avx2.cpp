// The AVX2 form of the bulk scans: 32-byte compares, and the popcount, bit
// scan and bit deposit instructions that come with AVX2. This file alone is
// built for that instruction set (CMakeLists.txt); it runs only where
// vector_forms.cpp finds the processor has it.

#include <immintrin.h>

#include "bit_scan_instructions.h"
#include "line_kernels.h"

namespace text_streams::kernels {

namespace {

struct Avx2Masks : BitScanInstructions {
  static constexpr bool use_blocks = true;
  // copy_run moves 32 bytes at a time.
  static constexpr std::size_t overread = 32;
  static constexpr std::size_t slack = 32;

  static std::uint64_t equal(const char* at, char value) {
    const __m256i wanted = _mm256_set1_epi8(value);
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    auto low_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    auto high_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
  }

  static void copy_run(char* out, const char* in, std::size_t length) {
    for (std::size_t k = 0; k < length; k += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
  }
};

}  // namespace

const LineKernels avx2_kernels = LineScan<Avx2Masks>::table(VectorForm::avx2);

}  // namespace text_streams::kernels
