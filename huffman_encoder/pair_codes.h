#pragma once
// The coder's pair tables: for every byte after every byte, its whole code
// in one entry (its code in the context tree of the byte before it, or that
// tree's escape code and then its first-tree code, or the first tree's
// escape code too and its 8 bits), so that the coding pass reads one entry
// and makes one put per byte of text.

#include <cstdint>

namespace huffman_encoder {

struct CodePlan;

// One pair's whole code: bits in sending order (first at bit 0) and length.
// Format of an entry: bits in the low 56, the length in the top 8.
using PairCode = std::uint64_t;
inline std::uint64_t pair_code_bits(PairCode code) { return code & ((std::uint64_t{1} << 56) - 1); }
inline unsigned pair_code_length(PairCode code) { return static_cast<unsigned>(code >> 56); }

// Fills plan's first_codes, code_rows and row_offset from its trees.
void fill_pair_tables(CodePlan& plan);

}  // namespace huffman_encoder
