#pragma once
// The fast loop: table lookups on one or more chains at once.
//
// A chain is one decoding position in the buffered input: its bit window,
// where its output goes and the table its next lookup uses. A batch is one
// refill and then lookups_per_batch lookups; each lookup takes at most
// table_bits of the at least 56 bits a refill leaves, so a batch never runs
// dry. Several chains run their lookups in turn, so that the processor
// overlaps their loads, which each wait on the one before in the same chain.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bit_window.h"
#include "table_entry.h"

namespace tolvex {

constexpr unsigned lookups_per_batch = refilled_bits / table_bits;
constexpr std::size_t batch_output = lookups_per_batch * max_entry_bytes;
static_assert(lookups_per_batch >= 1);

struct Chain {
  BitWindow window;
  char* out = nullptr;  // where the next decoded byte goes
  TableEntry last;      // the entry taken last, or a cursor: it names the next lookup's table
};

// A state a chain passed at a batch start: bit position from the block's
// start, its output offset and its table (as next_index()).
struct Checkpoint {
  std::int64_t position;
  std::uint32_t output;
  std::uint32_t index;
};

// Where a chain records its checkpoints: one at the first batch start at or
// after each mark, the marks spacing bits apart, so that a part of B bits
// records at most B / spacing + 1 of them.
struct CheckpointLog {
  Checkpoint* checkpoints = nullptr;
  std::size_t count = 0;
  std::int64_t mark = 0;
  std::int64_t spacing = 64;
  const unsigned char* base = nullptr;  // bit positions count from here
  const char* out_base = nullptr;       // output offsets count from here
};

// Writes all four byte slots of an entry; only its first count bytes count.
inline void store_bytes(char* out, TableEntry entry) {
  const std::uint32_t bytes = entry.packed_bytes();
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bytes, sizeof bytes);
  } else {
    for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<char>(bytes >> (8 * i));
  }
}

// Batches a chain can run: input for a refill (8 bytes read, at most 7
// stepped over) up to end, output room up to out_end and budget bytes.
inline std::size_t batches_that_fit(const Chain& chain, const unsigned char* end,
                                    const char* out_end, std::uint64_t budget) {
  const std::ptrdiff_t input = end - chain.window.next;
  if (input < static_cast<std::ptrdiff_t>(refill_load + refill_step)) return 0;
  return std::min({static_cast<std::uint64_t>(input) - refill_load,
                   static_cast<std::uint64_t>(out_end - chain.out), budget}) /
         std::max(refill_step, batch_output);
}

// With record, a checkpoint is logged every record_every batches.
constexpr std::size_t record_every = 4;

// Up to rounds batches on each of the chains, lookup by lookup across them.
// Stops early at the first stall of any chain, every chain standing where
// its last lookup left it (a stalled one just before the stalled lookup);
// returns a bit mask of the stalled chains. With record, each chain logs its
// checkpoints into logs[c].
template <std::size_t chains, bool record>
inline unsigned run_rounds(Chain* chain, const TableEntry* entries, std::size_t rounds,
                           CheckpointLog* logs = nullptr) {
  BitWindow window[chains];
  std::uint64_t last[chains];
  char* out[chains];
  for (std::size_t c = 0; c < chains; ++c) {
    window[c] = chain[c].window;
    out[c] = chain[c].out;
    last[c] = chain[c].last.raw();
  }
  unsigned stalled = 0;
  while (rounds-- != 0 && stalled == 0) {
    for (std::size_t c = 0; c < chains; ++c) {
      window[c].refill();
      if (record && rounds % record_every == 0) {
        CheckpointLog& log = logs[c];
        const std::int64_t position = window[c].position(log.base);
        log.checkpoints[log.count] = {position, static_cast<std::uint32_t>(out[c] - log.out_base),
                                      static_cast<std::uint32_t>(TableEntry(last[c]).next_index())};
        const bool kept = position >= log.mark;
        log.count += kept;
        log.mark = kept ? position + log.spacing : log.mark;
      }
    }
    for (unsigned lookup = 0; lookup < lookups_per_batch && stalled == 0; ++lookup)
      for (std::size_t c = 0; c < chains; ++c) {
        const TableEntry entry = entries[TableEntry(last[c]).next_lookup(window[c].bits)];
        if (entry.stalls()) {
          stalled |= 1u << c;
          break;
        }
        store_bytes(out[c], entry);
        out[c] += entry.count();
        window[c].consume(entry.taken());
        last[c] = entry.raw();
      }
  }
  for (std::size_t c = 0; c < chains; ++c) chain[c] = {window[c], out[c], TableEntry(last[c])};
  return stalled;
}

}  // namespace tolvex
