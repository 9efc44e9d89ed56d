#pragma once
// The one walk over the code trees, used by every slow path: the bit-by-bit
// decoding loop, the table builder (over the bits of one window) and the
// table decoder where no table entry applies (over the buffered input).
//
// Format: a byte is coded with the context tree of the byte before it; that
// tree's escape leads to the first tree, whose escape leads to 8 literal
// bits, least significant first. A WalkState says where the decoding of one
// byte stands, so that a walk stopped when its bits ran out can go on later
// with more bits, exactly where it stopped.

#include <cstddef>
#include <cstdint>

#include "node_store.h"

namespace tolvex {

// The trees as the walk sees them.
struct Trees {
  const std::uint16_t* left;
  const std::uint16_t* right;
  std::uint16_t first_root;
  const std::uint16_t* context_roots;  // 256 root values, by previous byte
};

struct WalkState {
  enum Level : std::uint8_t { context_tree, first_tree, literal };
  Level level;
  std::uint8_t literal_bits;  // literal: bits of the literal read so far (0..7)
  std::uint16_t value;        // in a tree: the value reached; literal: the bits read so far

  bool operator==(const WalkState&) const = default;
};

// At the start of the byte that follows previous.
inline WalkState after_byte(const Trees& trees, unsigned previous) {
  return {WalkState::context_tree, 0, trees.context_roots[previous]};
}

// At the start of the first byte of the text: the first tree, whose escape
// leads straight to the literal bits.
inline WalkState at_text_start(const Trees& trees) {
  return {WalkState::first_tree, 0, trees.first_root};
}

// A source of bits for the walk: take(bit) gives the next bit, or returns
// false when the source has run out (the bit-by-bit reader never does: it
// ends the program with error 4).

// Walks from value over the source's bits to a leaf; returns the leaf
// (0..256), or -1 with value at the node reached when the source runs out.
template <class Source>
int walk_tree(const Trees& trees, std::uint16_t& value, Source& source) {
  while (value > escape_symbol) {
    unsigned bit;
    if (!source.take(bit)) return -1;
    // Every node number in a tree was given while the trees were read, so it
    // indexes the store.
    const std::size_t index = static_cast<std::size_t>(value - first_node_number);
    value = bit == 0 ? trees.left[index] : trees.right[index];
  }
  return value;
}

// Goes on with the byte at state: returns the byte (0..255), or -1 with
// state where the walk stands when the source runs out. An escape moves the
// state on at once, without taking a bit, so a stopped walk always stands
// inside a tree below its root's escape, or inside the literal bits.
template <class Source>
int walk_byte(const Trees& trees, WalkState& state, Source& source) {
  for (;;) {
    if (state.level == WalkState::literal) {
      while (state.literal_bits < 8) {
        unsigned bit;
        if (!source.take(bit)) return -1;
        state.value = static_cast<std::uint16_t>(state.value | bit << state.literal_bits++);
      }
      return state.value;
    }
    const int leaf = walk_tree(trees, state.value, source);
    if (leaf != escape_symbol) return leaf;
    state = state.level == WalkState::context_tree
                ? WalkState{WalkState::first_tree, 0, trees.first_root}
                : WalkState{WalkState::literal, 0, 0};
  }
}

}  // namespace tolvex
