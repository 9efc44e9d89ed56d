#pragma once
// The decoding tables: one per decoding state that the text reaches, built
// the first time a lookup needs it.
//
// Contexts whose trees are equal (leaf for leaf, escape included) decode
// every window alike, so they share one main table; a table's state is then
// that of the first such context. A main table is table_bits wide, or as
// wide as its longest byte code where no window could hold two bytes (codes
// of 8 or 9 bits, as random data gets); a table inside a code is as wide as
// the rest of the codes below it, at most table_bits (one bit, where every
// code is one bit longer than the window). A window that ends inside a code links to
// the table of the state reached there (a node of a tree, or some bits into
// a literal), made when a lookup first stalls on it. Memory: at most
// max_tables tables of 8 KiB, of which only those built are touched.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "malloced_array.h"
#include "table_entry.h"
#include "tree_walk.h"

namespace tolvex {

constexpr unsigned link_after_stalls = 16;

class TableStore {
 public:
  // The tables over trees (all read), with nodes numbered below
  // first_node_number + node_capacity, at most table_pool of them (256 to
  // max_tables); none is built yet. Without memory for them, valid() is false.
  TableStore(const Trees& trees, std::size_t node_capacity, unsigned table_pool);

  bool valid() const { return entries_ != nullptr; }
  const TableEntry* entries() const { return entries_.get(); }
  const Trees& trees() const { return trees_; }

  // The cursor of the main table of the byte after context.
  TableEntry context_cursor(unsigned context) const { return context_cursors_[context]; }
  // The state that table stands for, and its width in bits.
  const WalkState& state(unsigned table) const { return states_[table]; }
  unsigned width(unsigned table) const { return widths_[table]; }
  bool built(unsigned table) const { return built_[table]; }
  void build(unsigned table);
  // The main tables (one per distinct context tree) are tables 0 to this.
  unsigned main_tables() const { return main_tables_; }
  // Builds the main tables not built yet.
  void build_main_tables();
  // Makes the entry for window of table (built, the window ending inside a
  // code) a link to the table of the state reached there, once lookups have
  // stalled there link_after_stalls times: a table costs about as much to
  // build as a thousand walks, and the codes longer than the window of
  // ordinary text are rare. Without assign, only a table that state already
  // has is linked to, and the stall is not counted. False while it stays a
  // stall.
  bool make_link(unsigned table, unsigned window, bool assign);

  // Every byte's code, escapes and literal bits included, takes a multiple
  // of this many bits (their greatest common divisor, at least 1), leaving
  // out the escapes of trees that hold every byte.
  unsigned code_length_divisor() const { return code_length_divisor_; }

 private:
  // The table standing for state, assigned now if it has none; max_tables
  // when every table is taken.
  unsigned table_for(const WalkState& state);
  unsigned new_table(const WalkState& state, unsigned width);
  // The width of the table of a state inside a code: what its codes can
  // still take, at most table_bits.
  unsigned width_inside(const WalkState& state) const;

  Trees trees_;
  MallocedArray<TableEntry> entries_;  // table_pool_ << table_bits
  unsigned table_pool_;
  TableEntry context_cursors_[256] = {};
  WalkState states_[max_tables] = {};
  std::uint8_t widths_[max_tables] = {};
  bool built_[max_tables] = {};
  unsigned tables_ = 0;  // tables assigned
  unsigned main_tables_ = 0;
  // Tables of states inside a code: by node (number - first_node_number), and
  // by literal bits read so far ((1 << bits) | value); no_table where none.
  std::vector<std::uint16_t> node_tables_;
  std::uint16_t literal_tables_[256];
  // Stalls at each such state so far, indexed as its table would be.
  std::vector<std::uint8_t> node_stalls_;
  std::uint8_t literal_stalls_[256] = {};
  unsigned code_length_divisor_ = 1;
};

}  // namespace tolvex
