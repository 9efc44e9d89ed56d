/*
 * Moves one chain over the buffered input by table lookups, in whole batches or one at a time, and
 * gets it past the lookups that stall. Without notes a stall may change the tables at once; with
 * notes the chain walks the byte through the trees and leaves a record. apply turns those records
 * into tables and links afterwards, so it must not run while other threads still read the tables.
 */
#include "chain_decoder.h"

namespace tolvex {

bool ChainDecoder::resolve_stall(Chain& chain, const unsigned char* end, bool exact) {
  const unsigned table = chain.last.next_table();
  if (!tables_.built(table)) {
    tables_.build(table);
    // The chain has not moved: its next lookup repeats this one, and if that stalls too, the table
    // now counts as built and the steps below are reached.
    return true;
  }
  if (chain.window.count >= tables_.width(table) &&
      tables_.make_link(table, static_cast<unsigned>(chain.window.peek(chain.last.next_mask())),
                        exact))
    return true;
  return walk_one(chain, end);
}

bool ChainDecoder::walk_stall(Chain& chain, const unsigned char* end, StallNotes& notes) const {
  if (notes.count < StallNotes::capacity) {
    const unsigned table = chain.last.next_table();
    // With fewer bits held than the table's width there is no whole window to link, so the note
    // can only get the table built.
    notes.notes[notes.count++] = {
        chain.window.position(notes.base), table,
        chain.window.count >= tables_.width(table)
            ? static_cast<std::uint32_t>(chain.window.peek(chain.last.next_mask()))
            : StallNotes::no_window};
  }
  return walk_one(chain, end);
}

void ChainDecoder::apply(StallNotes& notes, std::int64_t exact_from) {
  for (std::size_t n = 0; n < notes.count; ++n) {
    // Of two notes for the same unbuilt table, the first builds it and the second then tries the
    // link for its own window.
    const StallNotes::Note note = notes.notes[n];
    if (!tables_.built(note.table))
      tables_.build(note.table);
    else if (note.window != StallNotes::no_window)
      tables_.make_link(note.table, note.window, note.position >= exact_from);
  }
  notes.count = 0;
}

bool ChainDecoder::walk_one(Chain& chain, const unsigned char* end) const {
  // Walking on a copy keeps the chain unchanged when the input runs out inside a code.
  BitWindow window = chain.window;
  BufferedBits bits{window, end};
  WalkState state = tables_.state(chain.last.next_table());
  const int byte = walk_byte(tables_.trees(), state, bits);
  if (byte < 0) return false;
  chain.window = window;
  *chain.out++ = static_cast<char>(byte);
  chain.last = tables_.context_cursor(static_cast<unsigned>(byte));
  return true;
}

void ChainDecoder::run_alone(Chain& chain, const unsigned char* end, const char* out_end,
                             std::uint64_t budget, Stalls stalls) {
  for (;;) {
    const std::size_t batches = batches_that_fit(chain, end, out_end, budget);
    if (batches == 0) return;
    char* const before = chain.out;
    // A stall comes before a batch is used up, so there is room and budget
    // for the one byte its walk may write.
    const bool stopped = run_rounds<1, false>(&chain, tables_.entries(), batches) != 0 &&
                         !get_past_stall(chain, end, stalls);
    // Counts the lookups' bytes and the one a walk may have added; a stall that only built a table
    // adds none.
    budget -= static_cast<std::uint64_t>(chain.out - before);
    if (stopped) return;
  }
}

bool ChainDecoder::step_toward(Chain& chain, std::int64_t target, const unsigned char* base,
                               const unsigned char* end, const char* out_end, Stalls stalls) {
  if (end - chain.window.next < static_cast<std::ptrdiff_t>(refill_load) ||
      out_end - chain.out < static_cast<std::ptrdiff_t>(max_entry_bytes))
    return false;
  chain.window.refill();
  const TableEntry entry = tables_.entries()[chain.last.next_lookup(chain.window.bits)];
  if (entry.stalls()) return get_past_stall(chain, end, stalls);
  // At position 100 with target 110, an entry taking 14 bits would end at 114, so only its first
  // byte is decoded; that byte may itself end past the target.
  if (!entry.is_link() && chain.window.position(base) + entry.taken() > target) {
    // The first byte alone: the walk over the window gives its length.
    BitWindow window = chain.window;
    BufferedBits bits{window, end};
    WalkState state = state_of(chain);
    const int byte = walk_byte(tables_.trees(), state, bits);
    TOLVEX_CHECK(byte == static_cast<int>(entry.first_byte()));
    chain.window = window;
    *chain.out++ = static_cast<char>(byte);
    chain.last = tables_.context_cursor(static_cast<unsigned>(byte));
    return true;
  }
  store_bytes(chain.out, entry);
  chain.out += entry.count();
  chain.window.consume(entry.taken());
  chain.last = entry;
  return true;
}

}  // namespace tolvex
