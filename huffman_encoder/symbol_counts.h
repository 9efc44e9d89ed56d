#pragma once
// The counting pass: how often each byte follows each other byte in the text.

#include <array>
#include <cstddef>
#include <cstdint>

namespace huffman_encoder {

struct SymbolCounts {
  // pairs[previous * 256 + next]: a text of at most 2^32 bytes has at most
  // 2^32 - 1 pairs, so no count overflows 32 bits.
  std::array<std::uint32_t, 65536> pairs{};
  std::uint64_t length = 0;  // bytes counted
  unsigned first_byte = 0;   // the text's first byte (no predecessor; coded by the first tree)
  unsigned last_byte = 0;    // the byte before the next chunk
};

// Counts a further chunk of the text. The caller keeps length + size within
// max_text_length.
void count_bytes(SymbolCounts& counts, const unsigned char* data, std::size_t size);

}  // namespace huffman_encoder
