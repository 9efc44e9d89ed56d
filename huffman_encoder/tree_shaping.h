#pragma once
// A code tree shaped from code lengths: canonical codes, with the escape
// made the leftmost leaf (the format asks it of every tree) by swapping
// children on its path, which keeps every length.

#include <array>
#include <cstdint>
#include <vector>

#include "code_lengths.h"

namespace huffman_encoder {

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

}  // namespace huffman_encoder
