#include "decoding_tables.h"

#include <cstdlib>
#include <map>
#include <numeric>
#include <utility>

namespace tolvex {

namespace {

constexpr std::uint16_t no_table = 0xffff;
static_assert(max_tables < no_table);

// The bits of one window, for the tree walk.
struct WindowBits {
  unsigned window;
  unsigned position = 0;

  bool take(unsigned& bit) {
    if (position == table_bits) return false;
    bit = (window >> position++) & 1;
    return true;
  }
};

// A tree written out leaf by leaf in preorder (an internal node as
// no_table), so that equal trees give equal lists.
std::vector<std::uint16_t> tree_shape(const Trees& trees, std::uint16_t root) {
  std::vector<std::uint16_t> shape;
  std::vector<std::uint16_t> pending{root};
  while (!pending.empty()) {
    std::uint16_t value = pending.back();
    pending.pop_back();
    if (value <= escape_symbol) {
      shape.push_back(value);
      continue;
    }
    shape.push_back(no_table);
    const std::size_t index = static_cast<std::size_t>(value - first_node_number);
    pending.push_back(trees.right[index]);
    pending.push_back(trees.left[index]);
  }
  return shape;
}

// The greatest common divisor of a set of code lengths, kept as one member
// and the divisor of the differences from it, so that a set shifted by a
// length (the escape's code in front of each) keeps its divisor.
struct LengthDivisor {
  bool empty = true;
  unsigned first = 0;
  unsigned differences = 0;

  void add(unsigned length) {
    if (empty) {
      first = length;
      empty = false;
    } else {
      differences = std::gcd(differences, length > first ? length - first : first - length);
    }
  }
  // Of every length of the set with shift in front of it.
  unsigned shifted(unsigned shift) const { return std::gcd(first + shift, differences); }
  unsigned of_all() const { return std::gcd(first, differences); }
};

// Adds the depth of every byte leaf of the tree to bytes; returns the depth
// of its escape leaf.
unsigned leaf_depths(const Trees& trees, std::uint16_t root, LengthDivisor& bytes) {
  unsigned escape_depth = 0;
  std::vector<std::pair<std::uint16_t, unsigned>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (value < escape_symbol) {
      bytes.add(depth);
    } else if (value == escape_symbol) {
      escape_depth = depth;
    } else {
      const std::size_t index = static_cast<std::size_t>(value - first_node_number);
      pending.push_back({trees.left[index], depth + 1});
      pending.push_back({trees.right[index], depth + 1});
    }
  }
  return escape_depth;
}

}  // namespace

void DecodingTables::FreeDeleter::operator()(TableEntry* entries) const { std::free(entries); }

DecodingTables::DecodingTables(const Trees& trees, std::size_t node_capacity)
    : trees_(trees), node_tables_(node_capacity, no_table), node_stalls_(node_capacity, 0) {
  for (std::uint16_t& table : literal_tables_) table = no_table;
  // Zero-filled pages that are never touched take no memory, so tables that
  // are never built cost nothing.
  entries_.reset(static_cast<TableEntry*>(
      std::calloc(std::size_t{table_pool} << table_bits, sizeof(TableEntry))));
  if (!entries_) return;

  // One main table per distinct context tree.
  std::map<std::vector<std::uint16_t>, unsigned> tables_by_shape;
  for (unsigned context = 0; context < 256; ++context) {
    auto [found, added] = tables_by_shape.try_emplace(
        tree_shape(trees, trees.context_roots[context]), tables_);
    if (added) new_table(after_byte(trees, context));
    context_index_[context] = table_index(found->second);
  }

  // The lengths a byte's code can take: a context tree's leaf, or its
  // escape and a first-tree leaf, or its escape, the first tree's escape and
  // 8 literal bits.
  LengthDivisor first_tree;
  first_tree.add(leaf_depths(trees, trees.first_root, first_tree) + 8);
  unsigned divisor = 0;
  for (const auto& [shape, table] : tables_by_shape) {
    LengthDivisor context_tree;
    unsigned escape_depth = leaf_depths(trees, states_[table].value, context_tree);
    divisor = std::gcd(divisor, first_tree.shifted(escape_depth));
    if (!context_tree.empty) divisor = std::gcd(divisor, context_tree.of_all());
  }
  code_length_divisor_ = divisor == 0 ? 1 : divisor;
}

unsigned DecodingTables::new_table(const WalkState& state) {
  states_[tables_] = state;
  return tables_++;
}

unsigned DecodingTables::table_for(const WalkState& state) {
  std::uint16_t* slot = state.level == WalkState::literal
                            ? &literal_tables_[(1u << state.literal_bits) | state.value]
                            : &node_tables_[state.value - first_node_number];
  if (*slot == no_table) {
    if (tables_ == table_pool) return max_tables;
    *slot = static_cast<std::uint16_t>(new_table(state));
  }
  return *slot;
}

void DecodingTables::build(unsigned table) {
  TableEntry* entries = entries_.get() + table_index(table);
  for (unsigned window = 0; window <= window_mask; ++window) {
    WindowBits bits{window};
    WalkState state = states_[table];
    unsigned count = 0;
    unsigned taken = 0;
    unsigned first_bits = 0;
    std::uint32_t packed = 0;
    std::uint64_t next = table_index(table);
    while (count < max_entry_bytes) {
      int byte = walk_byte(trees_, state, bits);
      if (byte < 0) break;
      packed |= static_cast<std::uint32_t>(byte) << (8 * count++);
      taken = bits.position;
      if (count == 1) first_bits = taken;
      next = context_index_[byte];
      state = after_byte(trees_, static_cast<unsigned>(byte));
    }
    // A window that ends inside the first byte's code stays a stall until a
    // lookup needs it: make_link then gives it the table of where it ends.
    entries[window] =
        count == 0 ? TableEntry{}
                   : TableEntry::bytes(taken, count, packed, first_bits,
                                       static_cast<unsigned>(next >> table_bits));
  }
  built_[table] = true;
}

bool DecodingTables::make_link(unsigned table, unsigned window) {
  WindowBits bits{window};
  WalkState state = states_[table];
  if (walk_byte(trees_, state, bits) >= 0) return false;  // not a window inside a code
  std::uint8_t& stalls = state.level == WalkState::literal
                             ? literal_stalls_[(1u << state.literal_bits) | state.value]
                             : node_stalls_[state.value - first_node_number];
  if (stalls < link_after_stalls) {
    ++stalls;
    return false;
  }
  unsigned target = table_for(state);
  if (target == max_tables) return false;
  entries_[table_index(table) | window] = TableEntry::link(target);
  return true;
}

}  // namespace tolvex
