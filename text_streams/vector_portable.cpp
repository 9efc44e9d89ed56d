// The portable form of the bulk scans: plain C++ a byte at a time, for any
// processor, and the reference that the other forms are tested against.

#include <cstring>

#include "line_kernels.h"

namespace text_streams::kernels {

namespace {

struct PortableMasks {
  static constexpr bool use_blocks = true;
  static constexpr std::size_t overread = 0;
  static constexpr std::size_t slack = 0;

  static std::uint64_t equal(const char* at, char value) {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(at[k] == value) << k;
    return mask;
  }
  static std::size_t bits(std::uint64_t mask) {
    std::size_t count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
  }
  static std::size_t lowest(std::uint64_t mask) {
    std::size_t at = 0;
    for (; (mask & 1) == 0; mask >>= 1) ++at;
    return at;
  }
  static std::size_t highest(std::uint64_t mask) {
    std::size_t at = 63;
    for (; (mask >> 63) == 0; mask <<= 1) --at;
    return at;
  }
  static void copy_run(char* out, const char* in, std::size_t length) {
    std::memcpy(out, in, length);
  }
};

}  // namespace

const LineKernels portable_kernels = LineScan<PortableMasks>::table(VectorForm::portable);

}  // namespace text_streams::kernels
