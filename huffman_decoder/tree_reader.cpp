#include "tree_reader.h"

namespace tolvex {

namespace {

// Marks the end of the chain of pending nodes; no node has this number.
constexpr std::uint16_t no_pending_node = 0;

}  // namespace

void read_tree(TolvexState& state, std::uint16_t& slot) {
  std::uint16_t* left = state.node_store.left_children.get();
  std::uint16_t* right = state.node_store.right_children.get();
  const std::size_t capacity = state.node_store.capacity;
  BitReader& bits = state.bits;

  std::uint16_t* target = &slot;            // where the subtree being read goes
  std::uint16_t pending = no_pending_node;  // latest node whose right subtree is to come
  for (;;) {
    if (bits.read_bit() == 0) {
      std::uint16_t node = state.node_counter;
      std::size_t index = static_cast<std::size_t>(node - first_node_number);
      if (index >= capacity) report_error(node_store_overflow);
      state.node_counter = static_cast<std::uint16_t>(node + 1);
      *target = node;
      // Until its right subtree is read, the node's right entry links it to
      // the node that was pending before it.
      right[index] = pending;
      pending = node;
      target = &left[index];
      continue;
    }
    if (!state.escape_seen) {
      *target = escape_symbol;
      state.escape_seen = true;
    } else {
      *target = static_cast<std::uint16_t>(bits.read_eight_bits());
    }
    if (pending == no_pending_node) return;
    std::size_t index = static_cast<std::size_t>(pending - first_node_number);
    pending = right[index];
    target = &right[index];
  }
}

void read_all_trees(TolvexState& state) {
  state.node_counter = first_node_number;
  state.escape_seen = false;
  read_tree(state, state.first_root);
  for (std::uint16_t& root : state.context_roots) {
    state.escape_seen = false;
    read_tree(state, root);
  }
}

}  // namespace tolvex
