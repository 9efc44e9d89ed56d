#pragma once
// Code construction: a Huffman code for the first tree and for each of the
// 256 context trees, the escape leaf leftmost in each, and the choice of the
// bytes each tree holds itself (the rest go through its escape).
//
// Format (as the decoder reads it): a byte after context c is coded in the
// tree of c when that tree holds it; otherwise the tree's escape code is
// sent, then the byte's code in the first tree, or, when the first tree does
// not hold it either, the first tree's escape code and the byte's 8 bits. The
// text's first byte is coded from the first tree the same way. Every tree
// has the escape as its first (leftmost) leaf; a tree that holds no byte is
// the escape alone, with a code of no bits.

#include <array>
#include <cstdint>
#include <vector>

#include "code_lengths.h"
#include "huffman_encoder.h"
#include "pair_codes.h"
#include "symbol_counts.h"
#include "tree_shaping.h"

namespace huffman_encoder {

struct CodePlan {
  CodeTree first_tree;
  std::vector<CodeTree> context_trees;  // 256, by previous byte
  // The code of next after previous: code_rows[row_offset[previous] + next].
  // A context seen with no successor has the escape alone (no bits), so its
  // codes are those of the first tree, which is row 0; a text that changed
  // since it was counted still codes every pair.
  std::vector<PairCode> code_rows;
  std::array<std::uint32_t, 256> row_offset{};
  std::array<PairCode, 256> first_codes{};  // a byte coded from the first tree
  std::uint64_t tree_bits = 0;              // bits of the 257 serialised trees
  std::uint64_t text_bits = 0;              // bits of the coded text
};

// The trees and codes for a counted text, chosen as options say.
CodePlan build_code_plan(const SymbolCounts& counts, const EncoderOptions& options);

}  // namespace huffman_encoder
