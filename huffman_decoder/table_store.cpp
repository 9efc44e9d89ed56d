#include "table_store.h"

#include <algorithm>
#include <bitset>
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
  unsigned width;
  unsigned position = 0;

  bool take(unsigned& bit) {
    if (position == width) return false;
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

struct DepthRange {
  unsigned shortest = ~0u;
  unsigned longest = 0;
};

// Adds the depth of every byte leaf of the tree to bytes and to range;
// returns the depth of its escape leaf, and sets every_byte when the tree
// holds each of the 256 byte values (its escape is then never needed).
unsigned leaf_depths(const Trees& trees, std::uint16_t root, LengthDivisor& bytes,
                     DepthRange& range, bool& every_byte) {
  unsigned escape_depth = 0;
  std::bitset<256> held;
  std::vector<std::pair<std::uint16_t, unsigned>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (value < escape_symbol) {
      held.set(value);
      bytes.add(depth);
      range.shortest = std::min(range.shortest, depth);
      range.longest = std::max(range.longest, depth);
    } else if (value == escape_symbol) {
      escape_depth = depth;
    } else {
      const std::size_t index = static_cast<std::size_t>(value - first_node_number);
      pending.push_back({trees.left[index], depth + 1});
      pending.push_back({trees.right[index], depth + 1});
    }
  }
  every_byte = held.all();
  return escape_depth;
}

}  // namespace

TableStore::TableStore(const Trees& trees, std::size_t node_capacity, unsigned table_pool)
    : trees_(trees),
      table_pool_(std::clamp(table_pool, 256u, max_tables)),
      node_tables_(node_capacity, no_table),
      node_stalls_(node_capacity, 0) {
  for (std::uint16_t& table : literal_tables_) table = no_table;
  // Zero-filled pages that are never touched take no memory, so tables that
  // are never built cost nothing.
  entries_.reset(static_cast<TableEntry*>(
      std::calloc(std::size_t{table_pool_} << table_bits, sizeof(TableEntry))));
  if (!entries_) return;

  // The lengths a byte's code can take: a context tree's leaf, or its
  // escape and a first-tree leaf, or its escape, the first tree's escape and
  // 8 literal bits. An escape from a tree that holds every byte is left
  // out: no byte needs it. (The divisor steers only the guesses.)
  LengthDivisor first_tree;
  DepthRange first_range;
  bool first_has_every_byte = false;
  const unsigned first_escape =
      leaf_depths(trees, trees.first_root, first_tree, first_range, first_has_every_byte);
  if (!first_has_every_byte || first_tree.empty) first_tree.add(first_escape + 8);
  // One main table per distinct context tree.
  std::map<std::vector<std::uint16_t>, unsigned> tables_by_shape;
  unsigned divisor = 0;
  for (unsigned context = 0; context < 256; ++context) {
    auto [found, added] =
        tables_by_shape.try_emplace(tree_shape(trees, trees.context_roots[context]), tables_);
    if (added) {
      LengthDivisor context_tree;
      DepthRange range;
      bool every_byte = false;
      const unsigned escape_depth =
          leaf_depths(trees, trees.context_roots[context], context_tree, range, every_byte);
      if (!every_byte) divisor = std::gcd(divisor, first_tree.shifted(escape_depth));
      if (!context_tree.empty) divisor = std::gcd(divisor, context_tree.of_all());
      if (context_tree.empty) range = first_range;  // the escape alone: the first tree codes
      // Literals only: 8 bits; codes too long for two in a window: the
      // longest; else the full width.
      unsigned width = range.longest == 0 ? 8
                       : 2 * range.shortest > table_bits && range.longest < table_bits
                           ? range.longest
                           : table_bits;
      new_table(after_byte(trees, context), width);
    }
    context_cursors_[context] = TableEntry::cursor(found->second, widths_[found->second]);
  }
  code_length_divisor_ = divisor == 0 ? 1 : divisor;
  main_tables_ = tables_;
}

void TableStore::build_main_tables() {
  for (unsigned table = 0; table < main_tables_; ++table)
    if (!built_[table]) build(table);
}

unsigned TableStore::new_table(const WalkState& state, unsigned width) {
  states_[tables_] = state;
  widths_[tables_] = static_cast<std::uint8_t>(width);
  return tables_++;
}

unsigned TableStore::width_inside(const WalkState& state) const {
  if (state.level == WalkState::literal) return 8u - state.literal_bits;
  // The height of the tree below the node, or table_bits where an escape
  // (and more codes after it) or a deeper leaf lies within reach.
  unsigned height = 0;
  std::vector<std::pair<std::uint16_t, unsigned>> pending{{state.value, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (depth >= table_bits || value == escape_symbol) return table_bits;
    if (value < escape_symbol) {
      height = std::max(height, depth);
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(value - first_node_number);
    pending.push_back({trees_.left[index], depth + 1});
    pending.push_back({trees_.right[index], depth + 1});
  }
  return std::max(height, 1u);
}

unsigned TableStore::table_for(const WalkState& state) {
  std::uint16_t* slot = state.level == WalkState::literal
                            ? &literal_tables_[(1u << state.literal_bits) | state.value]
                            : &node_tables_[state.value - first_node_number];
  if (*slot == no_table) {
    if (tables_ == table_pool_) return max_tables;
    *slot = static_cast<std::uint16_t>(new_table(state, width_inside(state)));
  }
  return *slot;
}

namespace {

// At most one bit, for the walk one bit at a time: none for a probe.
struct OneBit {
  unsigned bit;
  bool available;
  bool take(unsigned& taken) {
    if (!available) return false;
    taken = bit;
    available = false;
    return true;
  }
};

// Fills a table's entries by one walk over the tree of its windows, bit by
// bit from the first: the windows that share their first bits share the
// walk over them, so a table of width w takes about 2^(w+1) steps instead
// of a walk of every window (a third of the time on English text).
struct TableFill {
  const Trees& trees;
  const TableEntry* context_cursors;
  TableEntry* entries;
  unsigned width;

  // The windows whose first depth bits are prefix, the walk standing at
  // state after count bytes (packed) of taken bits, the last of which
  // leads to next.
  void fill(WalkState state, unsigned depth, unsigned prefix, unsigned count, std::uint32_t packed,
            unsigned taken, TableEntry next) const {
    for (;;) {
      if (count < max_entry_bytes) {
        // A byte whose code takes no more bits is one more byte of the
        // same windows.
        WalkState probed = state;
        OneBit none{0, false};
        const int byte = walk_byte(trees, probed, none);
        if (byte >= 0) {
          add_byte(state, count, packed, taken, next, byte, depth);
          continue;
        }
        if (depth < width) {
          for (unsigned bit = 0; bit < 2; ++bit) {
            WalkState stepped = probed;
            OneBit one{bit, true};
            const int ended = walk_byte(trees, stepped, one);
            unsigned c = count;
            std::uint32_t p = packed;
            unsigned t = taken;
            TableEntry n = next;
            if (ended >= 0) add_byte(stepped, c, p, t, n, ended, depth + 1);
            fill(stepped, depth + 1, prefix | bit << depth, c, p, t, n);
          }
          return;
        }
      }
      // The window ends here, or holds max_entry_bytes bytes: the entry of
      // every window with this prefix. A window that ends inside the first
      // byte's code stays a stall until a lookup needs it: make_link then
      // gives it the table of where it ends.
      const TableEntry entry =
          count == 0 ? TableEntry{} : TableEntry::bytes(taken, count, packed, next);
      for (unsigned rest = 0; rest < 1u << (width - depth); ++rest)
        entries[prefix | rest << depth] = entry;
      return;
    }
  }

  void add_byte(WalkState& state, unsigned& count, std::uint32_t& packed, unsigned& taken,
                TableEntry& next, int byte, unsigned depth) const {
    packed |= static_cast<std::uint32_t>(byte) << (8 * count++);
    taken = depth;
    next = context_cursors[byte];
    state = after_byte(trees, static_cast<unsigned>(byte));
  }
};

}  // namespace

void TableStore::build(unsigned table) {
  const TableFill table_fill{trees_, context_cursors_, entries_.get() + table_index(table),
                             widths_[table]};
  table_fill.fill(states_[table], 0, 0, 0, 0, 0, TableEntry{});
  built_[table] = true;
}

bool TableStore::make_link(unsigned table, unsigned window, bool assign) {
  WindowBits bits{window, widths_[table]};
  WalkState state = states_[table];
  if (walk_byte(trees_, state, bits) >= 0) return false;  // not a window inside a code
  const bool literal = state.level == WalkState::literal;
  const std::size_t slot = literal ? (1u << state.literal_bits) | state.value
                                   : static_cast<std::size_t>(state.value - first_node_number);
  if (!assign && (literal ? literal_tables_[slot] : node_tables_[slot]) == no_table) return false;
  std::uint8_t& stalls = literal ? literal_stalls_[slot] : node_stalls_[slot];
  if (stalls < link_after_stalls) {
    ++stalls;
    return false;
  }
  unsigned target = table_for(state);
  if (target == max_tables) return false;
  entries_[table_index(table) | window] =
      TableEntry::link(widths_[table], TableEntry::cursor(target, widths_[target]));
  return true;
}

}  // namespace tolvex
