#pragma once
// Decoding one chain with the tables, the slow paths included: a stalled
// lookup builds its table, makes its link, or decodes one byte by the tree
// walk over the buffered input. Chains on other threads share the tables
// read-only: they walk the byte alone and note the stall, and the calling
// thread builds and links for the notes once they are done. Only an exact
// chain assigns a table to a new state: a guessed one builds tables
// already assigned and links only to them, so that guesses never take the
// pool's slots.

#include <cstddef>
#include <cstdint>

#include "fast_loop.h"
#include "table_store.h"

namespace tolvex {

// Stalls met by a chain that could not build or link: its bit position
// (from base), the table, and the window where a whole one was held (else
// no_window). Later ones beyond the capacity are not noted; they recur if
// they matter.
struct StallNotes {
  static constexpr std::size_t capacity = 512;
  static constexpr std::uint32_t no_window = ~std::uint32_t{0};
  struct Note {
    std::int64_t position;
    std::uint32_t table;
    std::uint32_t window;
  };
  Note notes[capacity];
  std::size_t count = 0;
  const unsigned char* base = nullptr;
};

// How a chain gets past a stall: with notes, the tables stay as they are and
// the stall is noted; else it is resolved at once, a new table assigned
// only where the chain is exact.
struct Stalls {
  StallNotes* notes = nullptr;
  bool exact = true;
};

class ChainDecoder {
 public:
  ChainDecoder(const Trees& trees, std::size_t node_capacity, unsigned table_pool)
      : tables_(trees, node_capacity, table_pool) {}

  bool valid() const { return tables_.valid(); }
  TableStore& tables() { return tables_; }
  const TableEntry* entries() const { return tables_.entries(); }
  TableEntry context_cursor(unsigned context) const { return tables_.context_cursor(context); }
  // Where decoding stands when chain's next lookup uses its table.
  const WalkState& state_of(const Chain& chain) const {
    return tables_.state(chain.last.next_table());
  }

  // Gets chain past the lookup it stalled on (a whole window in its bits):
  // builds the table, makes the window a link, or walks one byte over the
  // input up to end and writes it. False, with chain unchanged, when that
  // input runs out first.
  bool resolve_stall(Chain& chain, const unsigned char* end, bool exact);
  // The same without changing the tables: walks the byte and notes the stall.
  bool walk_stall(Chain& chain, const unsigned char* end, StallNotes& notes) const;
  bool get_past_stall(Chain& chain, const unsigned char* end, Stalls stalls) {
    return stalls.notes != nullptr ? walk_stall(chain, end, *stalls.notes)
                                   : resolve_stall(chain, end, stalls.exact);
  }
  // Builds and links as resolve_stall would have for each note, the chain
  // counting as exact from bit position exact_from on, and clears them.
  void apply(StallNotes& notes, std::int64_t exact_from);

  // Runs chain alone while a batch fits the input up to end, the room up to
  // out_end and budget bytes of output.
  void run_alone(Chain& chain, const unsigned char* end, const char* out_end, std::uint64_t budget,
                 Stalls stalls = {});

  // One step of chain towards the bit position target (counted from base):
  // a whole lookup when it ends at or before target, else its first byte
  // alone; a link is always taken whole. So a chain that steps from an exact
  // state stands, sooner or later, on every exact state at or before target
  // that is a byte start or a link's end. False when a refill would pass
  // end, when out_end leaves no room for an entry, or when a stall cannot be
  // resolved.
  bool step_toward(Chain& chain, std::int64_t target, const unsigned char* base,
                   const unsigned char* end, const char* out_end, Stalls stalls = {});

 private:
  // Decodes the byte at chain's stalled lookup by the tree walk over the
  // input up to end; false, with chain unchanged, when that input runs out.
  bool walk_one(Chain& chain, const unsigned char* end) const;

  TableStore tables_;
};

}  // namespace tolvex
