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

// Adds the pairs of previous, data[0], ..., data[size - 1] to pairs (65536
// counts, previous * 256 + next) and returns data[size - 1], or previous when
// size is 0. A part of the text counted apart from the rest gives the same
// counts as the whole, given the byte before it.
unsigned count_pairs(std::uint32_t* pairs, unsigned previous, const unsigned char* data,
                     std::size_t size);

}  // namespace huffman_encoder
