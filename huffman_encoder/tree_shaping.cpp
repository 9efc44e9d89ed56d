/*
 * Builds a code tree from lengths in three stages: canonical codes are laid into a trie, swaps
 * bring the escape to the far left, and a preorder walk numbers the nodes. Codes are recorded only
 * in that walk, because the swaps change their bits. The lengths must fill the tree completely, as
 * the walk takes any negative slot for a leaf.
 */
#include "tree_shaping.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace huffman_encoder {

CodeTree shape_tree(const std::array<std::uint8_t, symbol_count>& lengths,
                    const std::array<bool, symbol_count>& held) {
  CodeTree tree;
  tree.held = held;
  tree.held[escape_symbol] = true;
  std::vector<unsigned> symbols;
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
    if (tree.held[symbol]) symbols.push_back(symbol);
  // The escape alone has length 0, so the bit loop below would never place it; the root itself is
  // the leaf.
  if (symbols.size() == 1) {
    tree.nodes.push_back({static_cast<int>(escape_symbol)});
    return tree;
  }
  // Canonical codes (most significant bit first) put into a trie.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
  constexpr int unset = INT_MIN;
  std::vector<std::array<int, 2>> trie{{unset, unset}};  // child >= 0: node; < 0: leaf -1 - symbol
  std::uint32_t code = 0;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    unsigned length = lengths[symbols[k]];
    // Lengths 1, 2, 2 give 0, then (0 + 1) << 1 = 10, then 11 in binary.
    if (k > 0) code = (code + 1) << (length - lengths[symbols[k - 1]]);
    int node = 0;
    for (unsigned depth = 0; depth < length; ++depth) {
      unsigned bit = (code >> (length - 1 - depth)) & 1u;
      if (depth + 1 == length) {
        // The offset of 1 keeps symbol 0 (stored as -1) apart from node index 0.
        trie[node][bit] = -1 - static_cast<int>(symbols[k]);
      } else {
        if (trie[node][bit] == unset) {
          trie[node][bit] = static_cast<int>(trie.size());
          trie.push_back({unset, unset});
        }
        node = trie[node][bit];
      }
    }
  }
  // Swapping the children of a node keeps every length: done on the
  // escape's path, it makes the escape the leftmost leaf.
  const int escape_leaf = -1 - static_cast<int>(escape_symbol);
  std::vector<int> path;  // the escape's nodes from the root
  std::vector<int> stack{0};
  // The trie links only downwards; these links let the swaps climb from the escape, and the root's
  // -1 ends the climb.
  std::vector<int> parent(trie.size(), -1);
  int escape_parent = -1;
  while (!stack.empty()) {
    int node = stack.back();
    stack.pop_back();
    for (int child : trie[node]) {
      if (child == escape_leaf) escape_parent = node;
      if (child >= 0) {
        parent[static_cast<std::size_t>(child)] = node;
        stack.push_back(child);
      }
    }
  }
  // An escape at 10 stays put under its parent, then the root swaps its children and the code
  // becomes 00.
  for (int child = escape_leaf, node = escape_parent; node >= 0;
       child = node, node = parent[static_cast<std::size_t>(node)])
    if (trie[node][1] == child) std::swap(trie[node][0], trie[node][1]);

  // Preorder, with the codes in sending order (first bit at bit 0).
  struct Visit {
    int trie_child;
    std::uint32_t bits;
    unsigned length;
    int parent_index;
    bool right;
  };
  std::vector<Visit> visits{{0, 0, 0, -1, false}};
  while (!visits.empty()) {
    Visit visit = visits.back();
    visits.pop_back();
    int index = static_cast<int>(tree.nodes.size());
    // A child's index is known only when it is visited, so it fills in its parent's link then.
    if (visit.parent_index >= 0) {
      auto& parent_node = tree.nodes[static_cast<std::size_t>(visit.parent_index)];
      (visit.right ? parent_node.right : parent_node.left) = index;
    }
    if (visit.trie_child < 0) {
      auto symbol = static_cast<unsigned>(-1 - visit.trie_child);
      tree.nodes.push_back({static_cast<int>(symbol)});
      tree.codes[symbol] = visit.bits;
      tree.lengths[symbol] = static_cast<std::uint8_t>(visit.length);
      continue;
    }
    tree.nodes.push_back({-1});
    const auto& children = trie[static_cast<std::size_t>(visit.trie_child)];
    // The right child is pushed first so that the left subtree is popped and numbered before it. A
    // right step at depth d sets bit d: right then left gives bits 1, length 2.
    visits.push_back({children[1], visit.bits | (std::uint32_t{1} << visit.length),
                      visit.length + 1, index, true});
    visits.push_back({children[0], visit.bits, visit.length + 1, index, false});
  }
  return tree;
}

}  // namespace huffman_encoder
