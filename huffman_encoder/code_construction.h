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

#include "huffman_encoder.h"
#include "symbol_counts.h"

namespace huffman_encoder {

constexpr unsigned escape_symbol = 256;
constexpr unsigned symbol_count = 257;  // 256 byte values and the escape
// Longest code in any tree: an escape code, a first-tree code and 8 literal
// bits then fit one put of the bit writer (24 + 24 + 8 = 56).
constexpr unsigned max_code_length = 24;

// One code tree, shaped and numbered as it is serialised.
struct CodeTree {
  // Preorder: for each node, either an internal node (symbol < 0) or a leaf.
  struct Node {
    int symbol;      // leaf: 0..256; internal node: -1
    int left = -1;   // internal node: index of the bit-0 child
    int right = -1;  // internal node: index of the bit-1 child
  };
  std::vector<Node> nodes;                           // nodes[0] is the root
  std::array<std::uint32_t, symbol_count> codes{};   // bits in sending order, first at bit 0
  std::array<std::uint8_t, symbol_count> lengths{};  // code lengths (leaves held only)
  std::array<bool, symbol_count> held{};             // the leaves; the escape always

  // Byte leaves: the tree's internal nodes in the decoder's store.
  unsigned byte_leaves() const { return static_cast<unsigned>(nodes.size() / 2); }
};

// Builds the tree from code lengths (lengths[s] for each held symbol; a tree
// of the escape alone has length 0), with the escape leftmost.
CodeTree shape_tree(const std::array<std::uint8_t, symbol_count>& lengths,
                    const std::array<bool, symbol_count>& held);

// Huffman code lengths, none over max_code_length, for the held symbols of
// weights (the escape always held, whatever its weight).
std::array<std::uint8_t, symbol_count> code_lengths(
    const std::array<std::uint64_t, symbol_count>& weights,
    const std::array<bool, symbol_count>& held);

// One pair's whole code: bits in sending order (first at bit 0) and length.
// Format of an entry: bits in the low 56, the length in the top 8.
using PairCode = std::uint64_t;
inline std::uint64_t pair_code_bits(PairCode code) { return code & ((std::uint64_t{1} << 56) - 1); }
inline unsigned pair_code_length(PairCode code) { return static_cast<unsigned>(code >> 56); }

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

// The order-1 bound of a counted text in bits: the sum over contexts of the
// empirical entropy of the next byte given the previous one.
double order1_bound_bits(const SymbolCounts& counts);

}  // namespace huffman_encoder
