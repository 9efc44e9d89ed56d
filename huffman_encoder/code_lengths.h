#pragma once
// Huffman code lengths, none longer than the decoder takes.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace huffman_encoder {

constexpr unsigned escape_symbol = 256;
constexpr unsigned symbol_count = 257;  // 256 byte values and the escape
// Longest code in any tree: an escape code, a first-tree code and 8 literal
// bits then fit one put of the bit writer (24 + 24 + 8 = 56).
constexpr unsigned max_code_length = 24;

using Lengths = std::array<std::uint8_t, symbol_count>;

// Huffman code lengths, none over max_code_length, for the held symbols of
// weights (the escape always held, whatever its weight).
Lengths code_lengths(const std::array<std::uint64_t, symbol_count>& weights,
                     const std::array<bool, symbol_count>& held);

// Huffman code lengths, none over max_code_length, of leaves (weight,
// symbol), which it sorts and may scale down (halving every weight until the
// deepest code fits). A single leaf (the escape alone) gets no bits.
Lengths lengths_of_leaves(std::vector<std::pair<std::uint64_t, unsigned>>& leaves);

}  // namespace huffman_encoder
