// The AVX-512 form of the bulk scans: 64-byte compares straight into mask
// registers, and the LF -> CR LF expansion of 32 bytes at a time by the byte
// expansion of VBMI2. This file alone is built for that instruction set
// (CMakeLists.txt); it runs only where vector_forms.cpp finds the processor
// has it.

#include <immintrin.h>

#include "bit_scan_instructions.h"
#include "line_kernels.h"

namespace text_streams::kernels {

namespace {

struct Avx512Masks : BitScanInstructions {
  static constexpr bool use_blocks = true;
  // expand_block writes exactly its bytes, with masked stores.
  static constexpr std::size_t overread = 0;
  static constexpr std::size_t slack = 0;

  static std::uint64_t equal(const char* at, char value) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), _mm512_set1_epi8(value));
  }

  // Format: the 32 bytes at in, with the LFs of lf_mask (32 bits), become
  // 32 + (LFs) bytes. Think of each byte as two slots, a CR slot taken only
  // before an LF and the byte's own slot: the deposit marks the slots taken,
  // and the extract of the odd (own) slots among them gives the byte
  // positions of the output, the rest being CRs.
  static char* expand_half(const char* in, std::uint32_t lf_mask, char* out) {
    constexpr std::uint64_t own_slots = 0xaaaaaaaaaaaaaaaau;
    constexpr std::uint64_t cr_slots = 0x5555555555555555u;
    std::uint64_t taken = own_slots | _pdep_u64(lf_mask, cr_slots);
    std::uint64_t byte_positions = _pext_u64(own_slots, taken);
    __m512i bytes =
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    __m512i expanded = _mm512_mask_expand_epi8(_mm512_set1_epi8('\r'), byte_positions, bytes);
    std::size_t length = 32 + static_cast<std::size_t>(_mm_popcnt_u32(lf_mask));
    std::uint64_t store_mask = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    _mm512_mask_storeu_epi8(out, store_mask, expanded);
    return out + length;
  }
  static char* expand_block(const char* in, std::uint64_t lf_mask, char* out) {
    if (lf_mask == 0) {
      _mm512_storeu_si512(out, _mm512_loadu_si512(in));
      return out + 64;
    }
    out = expand_half(in, static_cast<std::uint32_t>(lf_mask), out);
    return expand_half(in + 32, static_cast<std::uint32_t>(lf_mask >> 32), out);
  }
};

}  // namespace

const LineKernels avx512_kernels = LineScan<Avx512Masks>::table(VectorForm::avx512);

}  // namespace text_streams::kernels
