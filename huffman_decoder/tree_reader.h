#pragma once
// The tree reader: the 257 serialised code trees at the head of the bit stream.
//
// Format (preorder): bit 0 is an internal node, which takes the next node
// number and is followed by its left subtree, then its right subtree; bit 1 is
// a leaf. The first leaf of each tree is the escape symbol and carries no
// further bits; every later leaf is followed by its byte in 8 bits, least
// significant first. Node numbers run on from 257 across all 257 trees; the
// trees are not otherwise checked (a byte may appear in several leaves).

#include <cstdint>

#include "tolvex_state.h"

namespace tolvex {

// Reads one serialised tree and stores its value (a leaf value, or the node
// number of its root) in slot. Uses state.node_counter and state.escape_seen
// as they stand. A node number beyond the store ends the program with error 7
// before anything is written outside the store; the end of input, error 4.
// The tree's depth costs no call stack: the nodes whose right subtree is still
// to come are chained through their own right_children entries.
void read_tree(TolvexState& state, std::uint16_t& slot);

// Reads the first tree into state.first_root and the 256 context trees into
// state.context_roots, in order, with the node numbering starting at 257.
void read_all_trees(TolvexState& state);

}  // namespace tolvex
