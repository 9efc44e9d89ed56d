#include "code_tables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <chrono>

#include "part_threads.h"
#include "thread_count.h"

namespace tolvex {

namespace {

// Entry format:
//   bits 0..3                        bits the entry's bytes take (bits 4, 5 clear)
//   bits 6..8                        how many bytes (1..max_entry_bytes)
//   bits table_bits..table_bits+7    the last byte, which selects the next table
//   bits 32..63                      the bytes, the first in bits 32..39
// An entry with no bytes is unresolved: zero when the table is not built yet
// or the window ends inside a literal byte; else the first byte's code is
// longer than the window and the entry tells where the window's bits lead
// (its other fields are then unused):
//   bit 30                           set: that node is in the first tree
//   bit 31                           set (marks the entry)
//   bits 32..47                      the node the window's bits lead to
constexpr std::uint64_t window_mask = (std::uint64_t{1} << table_bits) - 1;
constexpr TableEntry context_field = TableEntry{0xff} << table_bits;
constexpr unsigned count_shift = 6;
constexpr TableEntry count_field = TableEntry{7} << count_shift;
constexpr TableEntry in_first_tree = TableEntry{1} << 30;
constexpr TableEntry longer_code = TableEntry{1} << 31;
constexpr unsigned node_shift = 32;
constexpr unsigned bytes_shift = 32;
static_assert(table_bits >= 9 && table_bits <= 15 && table_bits + 8 <= 30);
static_assert(max_entry_bytes >= 1 && max_entry_bytes <= 4);

// A batch is the lookups made after one refill of the bit container, which
// leaves at least 56 bits in it; each lookup takes at most table_bits.
constexpr unsigned lookups_per_batch = 56 / table_bits;
constexpr std::size_t batch_output = lookups_per_batch * max_entry_bytes;
// Input bytes a refill may step over, and the bytes it loads.
constexpr std::size_t refill_step = 7;
constexpr std::size_t refill_load = 8;

// Decoding in parts: the input it takes at least (small enough for the
// reads a pipe gives), each part's output buffer, the context byte the
// guessed chains start with, and how many of a guessed chain's batch starts
// are kept to meet the chain before it at.
#if defined(TOLVEX_SMALL_PARTS) || defined(DOSTEXT_FUZZ_BUILD)
// Small parts, so that tests and fuzz inputs of a few KiB go through every
// path of them.
constexpr std::size_t parts_input = 256;
constexpr std::size_t part_output = 4 * 1024;
#else
constexpr std::size_t parts_input = 16 * 1024;
constexpr std::size_t part_output = 512 * 1024;
#endif
// A part's output buffer with the bytes after it that the output's copy reads.
constexpr std::size_t part_stride = part_output + DecodedOutput::read_slack;
constexpr unsigned part_guess = ' ';
constexpr std::size_t trace_length = 256;
// The batch starts traced of a part in a group: the part before it ends a
// refill's slack past this one's start and has met it within a few bytes in
// every text measured; a longer trace is decoded one chain at a time, which
// on parts of 8 KiB cost a fifth of the time.
constexpr std::size_t group_trace_length = 48;
// Decoding in parts on several threads: the input a group of parts (one
// thread's share) takes at least, so that waking a thread costs little
// next to its work; and the output room each part has beyond eight bytes
// for each input byte it may read (it goes on past its part's end to meet
// the next part).
#if defined(TOLVEX_SMALL_PARTS) || defined(DOSTEXT_FUZZ_BUILD)
constexpr std::size_t group_input = 256;
constexpr std::size_t part_margin = 64;
#else
constexpr std::size_t group_input = 32 * 1024;
constexpr std::size_t part_margin = 4096;
#endif
// Several threads do not always pay: on a machine whose processors are
// busy with other work a thread is held up and the others wait for it, and
// where parts never line up (incompressible data) their work is thrown away.
// So the time per decoded byte is kept for blocks decoded both ways, and the
// faster way is taken, the other one tried again once in so many blocks.
constexpr unsigned blocks_between_tries = 24;
// Groups of parts decode_in_parts makes of one buffered block at most (the
// threads take them in turn), and each part's output buffer then: a part
// reads less than 2 * group_input / parts bytes of its own.
constexpr std::size_t max_groups = 8;
constexpr std::size_t group_part_stride =
    (8 * (2 * group_input / parts + refill_load + refill_step) + part_margin + 63) / 64 * 64;
static_assert(group_part_stride <= part_output);

bool enabled = true;
std::atomic<std::uint64_t> threaded_block_count{0};

// Room for the output of a part from part_start to stop: a byte takes at
// least one bit, so a part that keeps to its input stays inside it.
std::size_t part_output_bound(const unsigned char* part_start, const unsigned char* stop) {
  return std::min(group_part_stride - DecodedOutput::read_slack,
                  8 * static_cast<std::size_t>(stop - part_start) + part_margin);
}

std::uint64_t load_bytes(const unsigned char* bytes) {
  std::uint64_t value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    value = 0;
    for (unsigned i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return value;
}

// Writes all four byte slots of an entry; only its first ones count.
void store_bytes(char* out, TableEntry entry) {
  auto bytes = static_cast<std::uint32_t>(entry >> bytes_shift);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bytes, sizeof bytes);
  } else {
    for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<char>(bytes >> (8 * i));
  }
}

// The trees as the table builder and the slow walk see them.
struct Trees {
  const std::uint16_t* left;
  const std::uint16_t* right;
  std::uint16_t first_root;
  const std::uint16_t* context_roots;
};

// Walks the tree from root over the bits of window from position on; the
// leaf reached, or -1 when the window's table_bits run out first (with
// reached set to the node they lead to).
int walk_window(const Trees& trees, std::uint16_t root, unsigned window, unsigned& position,
                unsigned& reached) {
  unsigned value = root;
  while (value > escape_symbol) {
    if (position == table_bits) {
      reached = value;
      return -1;
    }
    unsigned bit = (window >> position++) & 1;
    std::size_t index = value - first_node_number;
    value = bit == 0 ? trees.left[index] : trees.right[index];
  }
  return static_cast<int>(value);
}

// The byte after context decoded from the window at position: the context
// tree, on its escape the first tree, on that one's escape 8 literal bits.
int decode_window_byte(const Trees& trees, unsigned context, unsigned window, unsigned& position) {
  unsigned reached;
  int symbol = walk_window(trees, trees.context_roots[context], window, position, reached);
  if (symbol != escape_symbol) return symbol;
  symbol = walk_window(trees, trees.first_root, window, position, reached);
  if (symbol != escape_symbol) return symbol;
  if (position + 8 > table_bits) return -1;
  symbol = static_cast<int>((window >> position) & 0xff);
  position += 8;
  return symbol;
}

// Bits from the buffered input one at a time, for codes longer than a window.
struct BitSource {
  std::uint64_t bits;         // undelivered bits, next at bit 0
  unsigned count;             // how many of them
  const unsigned char* next;  // buffered input not yet in bits
  const unsigned char* end;

  // False when the buffered input has run out.
  bool take(unsigned& bit) {
    if (count == 0) {
      if (next == end) return false;
      bits = *next++;
      count = 8;
    }
    bit = static_cast<unsigned>(bits & 1);
    bits >>= 1;
    --count;
    return true;
  }

  int walk(const Trees& trees, std::uint16_t root) {
    unsigned value = root;
    while (value > escape_symbol) {
      unsigned bit;
      if (!take(bit)) return -1;
      std::size_t index = value - first_node_number;
      value = bit == 0 ? trees.left[index] : trees.right[index];
    }
    return static_cast<int>(value);
  }

  // The byte after context, or -1 when the buffered input runs out first.
  int decode_byte(const Trees& trees, unsigned context) {
    return finish_byte(trees, trees.context_roots[context], false);
  }

  // The byte whose walk stands at node (a root, or a node inside a code),
  // in the first tree when in_first is set, else in a context tree.
  int finish_byte(const Trees& trees, unsigned node, bool in_first) {
    int symbol = walk(trees, static_cast<std::uint16_t>(node));
    if (symbol != escape_symbol) return symbol;
    if (!in_first) {
      symbol = walk(trees, trees.first_root);
      if (symbol != escape_symbol) return symbol;
    }
    unsigned value = 0;
    for (unsigned shift = 0; shift < 8; ++shift) {
      unsigned bit;
      if (!take(bit)) return -1;
      value |= bit << shift;
    }
    return static_cast<int>(value);
  }
};

Trees trees_of(const TolvexState& state) {
  return {state.node_store.left_children.get(), state.node_store.right_children.get(),
          state.first_root, state.context_roots.data()};
}

}  // namespace

void CodeTables::FreeDeleter::operator()(TableEntry* entries) const { std::free(entries); }

void CodeTables::set_enabled(bool on) { enabled = on; }

std::uint64_t CodeTables::threaded_blocks() { return threaded_block_count.load(); }

CodeTables::CodeTables(TolvexState& state) : state_(state), threads_wanted_(usable_threads()) {
  // Zero-filled pages that are never touched take no memory, so the tables
  // of contexts the text does not reach cost nothing.
  if (enabled)
    entries_.reset(
        static_cast<TableEntry*>(std::calloc(std::size_t{256} << table_bits, sizeof(TableEntry))));
}

bool CodeTables::prepare_threads() {
  if (threads_ != nullptr) return true;
  // One set of workers for the process, kept from one decoder to the next
  // (tests and the fuzz target decode many files in one process), and
  // started again only for another count. No more threads than groups.
  static std::unique_ptr<PartThreads> shared;
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads_wanted_, max_groups)) - 1;
  if (!shared || shared->workers() != workers) {
    shared.reset();
    try {
      shared = std::make_unique<PartThreads>(workers);
    } catch (const std::system_error&) {
      threads_wanted_ = 1;
      return false;
    }
  }
  threads_ = shared.get();
  return true;
}

void CodeTables::build(unsigned context) {
  const Trees trees = trees_of(state_);
  TableEntry* table = entries_.get() + (std::size_t{context} << table_bits);
  for (unsigned window = 0; window <= window_mask; ++window) {
    unsigned taken = 0;
    unsigned count = 0;
    TableEntry bytes = 0;
    unsigned last = context;
    while (count < max_entry_bytes) {
      unsigned position = taken;
      int byte = decode_window_byte(trees, last, window, position);
      if (byte < 0) break;
      bytes |= TableEntry(byte) << (8 * count);
      ++count;
      taken = position;
      last = static_cast<unsigned>(byte);
    }
    if (count != 0) {
      table[window] = taken | TableEntry{count} << count_shift | TableEntry{last} << table_bits |
                      bytes << bytes_shift;
      continue;
    }
    // Where the window's bits lead in the first byte's code.
    unsigned position = 0;
    unsigned reached = 0;
    TableEntry tree = 0;
    int symbol = walk_window(trees, trees.context_roots[context], window, position, reached);
    if (symbol == escape_symbol) {
      symbol = walk_window(trees, trees.first_root, window, position, reached);
      tree = in_first_tree;
    }
    table[window] = symbol < 0 ? TableEntry{reached} << node_shift | tree | longer_code : 0;
  }
  built_[context] = true;
}

// One decoding position in the buffered input: the bit container, the next
// byte to load, the output and the context byte.
struct DecodingChain {
  // Undelivered bits, next at bit 0; above them 0 or the bits that follow,
  // so that a refill can OR the next bytes in.
  std::uint64_t bits;
  unsigned count;             // how many bits are undelivered (0..63)
  const unsigned char* next;  // the next byte to load
  char* out;                  // where the next decoded byte goes
  unsigned context;           // the byte decoded last

  // Bits of the input consumed since base.
  std::uint64_t position(const unsigned char* base) const {
    return static_cast<std::uint64_t>(next - base) * 8 - count;
  }
};

namespace {

// Batches that fit: input for a refill (it loads 8 bytes and steps over at
// most 7) up to end, and room for output.
std::size_t batches_that_fit(const DecodingChain& chain, const unsigned char* end,
                             const char* out_end, std::uint64_t budget) {
  std::ptrdiff_t input = end - chain.next;
  if (input < static_cast<std::ptrdiff_t>(refill_load + refill_step)) return 0;
  return std::min({static_cast<std::size_t>(input) - refill_load,
                   static_cast<std::size_t>(out_end - chain.out),
                   static_cast<std::size_t>(budget)}) /
         std::max(refill_step, batch_output);
}

// One batch on a chain held in locals: a refill, then up to
// lookups_per_batch lookups. False when a lookup found a zero entry; index
// then selects that lookup's context and the chain stands just before it.
inline bool one_batch(std::uint64_t& bits, unsigned& count, const unsigned char*& next, char*& out,
                      std::uint64_t& index, const TableEntry* entries) {
  bits |= load_bytes(next) << count;
  next += (63 - count) >> 3;
  count |= 56;
  index = (index & context_field) | (bits & window_mask);
  for (unsigned lookup = 0; lookup < lookups_per_batch; ++lookup) {
    const TableEntry entry = entries[index];
    if ((entry & count_field) == 0) return false;
    store_bytes(out, entry);
    out += entry >> count_shift & 7;
    const auto taken = static_cast<unsigned>(entry & 63);
    bits >>= taken;
    count -= taken;
    index = (entry & context_field) | (bits & window_mask);
  }
  return true;
}

// Up to batches batches on chain. False when a lookup found a zero entry;
// chain.context is then the context of that lookup.
inline bool run_batches(DecodingChain& chain, const TableEntry* entries, std::size_t batches) {
  std::uint64_t bits = chain.bits;
  unsigned count = chain.count;
  const unsigned char* next = chain.next;
  char* out = chain.out;
  std::uint64_t index = std::uint64_t{chain.context} << table_bits;
  bool stalled = false;
  while (batches-- != 0 && !stalled) stalled = !one_batch(bits, count, next, out, index, entries);
  chain = {bits, count, next, out, static_cast<unsigned>(index >> table_bits)};
  return !stalled;
}

// Batches on every chain at once: a refill of each, then their lookups in
// turn, so that the processor overlaps the chains' loads. Stops after
// batches rounds or at the first zero entry of any chain, with every chain
// standing where its last lookup left it; returns a bit mask of the stalled
// chain.
template <std::size_t chains>
inline unsigned run_batch_rounds(DecodingChain* chain, const TableEntry* entries,
                                 std::size_t batches) {
  std::uint64_t bits[chains], index[chains];
  unsigned count[chains];
  const unsigned char* next[chains];
  char* out[chains];
  for (std::size_t c = 0; c < chains; ++c) {
    bits[c] = chain[c].bits;
    count[c] = chain[c].count;
    next[c] = chain[c].next;
    out[c] = chain[c].out;
    index[c] = std::uint64_t{chain[c].context} << table_bits;
  }
  unsigned stalled = 0;
  while (batches-- != 0 && stalled == 0) {
    for (std::size_t c = 0; c < chains; ++c) {
      bits[c] |= load_bytes(next[c]) << count[c];
      next[c] += (63 - count[c]) >> 3;
      count[c] |= 56;
      index[c] = (index[c] & context_field) | (bits[c] & window_mask);
    }
    // Lookup by lookup across the chains, so that the processor has the
    // chains' independent loads in view together.
    for (unsigned lookup = 0; lookup < lookups_per_batch && stalled == 0; ++lookup)
      for (std::size_t c = 0; c < chains; ++c) {
        const TableEntry entry = entries[index[c]];
        if ((entry & count_field) == 0) {
          stalled |= 1u << c;
          break;
        }
        store_bytes(out[c], entry);
        out[c] += entry >> count_shift & 7;
        const auto taken = static_cast<unsigned>(entry & 63);
        bits[c] >>= taken;
        count[c] -= taken;
        index[c] = (entry & context_field) | (bits[c] & window_mask);
      }
  }
  for (std::size_t c = 0; c < chains; ++c)
    chain[c] = {bits[c], count[c], next[c], out[c], static_cast<unsigned>(index[c] >> table_bits)};
  return stalled;
}

}  // namespace

bool CodeTables::resolve_stall(DecodingChain& chain, const unsigned char* end) {
  if (!built_[chain.context]) {
    if (!tables_frozen_) {
      build(chain.context);
      return true;
    }
    // Other threads may look into the table now: it is built after the
    // run, and this byte is decoded by walking the trees.
    wanted_[chain.context].store(true, std::memory_order_relaxed);
  }
  // A code longer than the window: walk the trees from where the window's
  // bits lead, as long as the buffered input lasts. (A stalled lookup had a
  // whole window of bits.)
  BitSource source{chain.bits, chain.count, chain.next, end};
  const TableEntry entry =
      entries_[(std::size_t{chain.context} << table_bits) | (chain.bits & window_mask)];
  int byte;
  if ((entry & longer_code) != 0 && chain.count >= table_bits) {
    source.bits >>= table_bits;
    source.count -= table_bits;
    byte = source.finish_byte(trees_of(state_), static_cast<unsigned>(entry >> node_shift & 0xffff),
                              (entry & in_first_tree) != 0);
  } else {
    byte = source.decode_byte(trees_of(state_), chain.context);
  }
  if (byte < 0) return false;
  chain.bits = source.bits;
  chain.count = source.count;
  chain.next = source.next;
  *chain.out++ = static_cast<char>(byte);
  chain.context = static_cast<unsigned>(byte);
  return true;
}

void CodeTables::run_alone(DecodingChain& chain, const unsigned char* end, const char* out_end,
                           std::uint64_t budget) {
  const TableEntry* const entries = entries_.get();
  for (;;) {
    std::size_t batches = batches_that_fit(chain, end, out_end, budget);
    if (batches == 0) return;
    char* const before = chain.out;
    // After a stall there is room for one more byte, as there was for a batch.
    bool stopped = !run_batches(chain, entries, batches) && !resolve_stall(chain, end);
    budget -= static_cast<std::size_t>(chain.out - before);
    if (stopped) return;
  }
}

// One chain of decode_in_parts with its own part of the input and of the
// output buffers.
struct alignas(64) PartChain {
  DecodingChain chain;
  const unsigned char* stop;  // where the chain's own part ends, with a refill's slack
  char* out_begin;            // its output buffer
  char* out_end;
  std::uint64_t* trace;       // its first batch starts: bit position, context byte, output offset
  std::size_t traced;         // how many are recorded
  std::size_t trace_limit;    // how many may be
  bool going;                 // not stopped by the end of the buffered input

  std::size_t room() const { return static_cast<std::size_t>(out_end - chain.out); }
};

CodeTables::~CodeTables() = default;

void CodeTables::decode_group(PartChain* group, bool first_is_true, const unsigned char* start,
                              const unsigned char* end) {
  const TableEntry* const entries = entries_.get();
  // The first batch starts of every guessed chain, where the chain before
  // it may meet it.
  for (std::size_t c = first_is_true ? 1 : 0; c < parts; ++c) {
    PartChain& guessed = group[c];
    while (guessed.traced < guessed.trace_limit && guessed.going &&
           batches_that_fit(guessed.chain, guessed.stop, guessed.out_end, guessed.room()) != 0) {
      guessed.trace[guessed.traced++] =
          guessed.chain.position(start) | std::uint64_t{guessed.chain.context} << 32 |
          static_cast<std::uint64_t>(guessed.chain.out - guessed.out_begin) << 40;
      if (!run_batches(guessed.chain, entries, 1)) guessed.going = resolve_stall(guessed.chain, end);
    }
  }

  // All chains at once while each has input and room; then each alone to
  // the end of its part.
  DecodingChain chains[parts];
  for (std::size_t c = 0; c < parts; ++c) chains[c] = group[c].chain;
  for (;;) {
    std::size_t batches = ~std::size_t{0};
    for (std::size_t c = 0; c < parts; ++c)
      batches = group[c].going ? std::min(batches, batches_that_fit(chains[c], group[c].stop,
                                                                    group[c].out_end,
                                                                    static_cast<std::size_t>(
                                                                        group[c].out_end -
                                                                        chains[c].out)))
                               : 0;
    if (batches == 0) break;
    unsigned stalled = run_batch_rounds<parts>(chains, entries, batches);
    for (std::size_t c = 0; c < parts; ++c)
      if (stalled & (1u << c)) group[c].going = resolve_stall(chains[c], end);
  }
  for (std::size_t c = 0; c < parts; ++c) {
    group[c].chain = chains[c];
    if (group[c].going) run_alone(group[c].chain, group[c].stop, group[c].out_end, group[c].room());
  }
}

std::uint64_t CodeTables::decode_in_parts(DecodingChain& chain, const unsigned char* start,
                                          const unsigned char* end, unsigned groups,
                                          std::uint64_t budget) {
  const Trees trees = trees_of(state_);
  const std::size_t chain_count = parts * groups;
  const std::size_t part_length = static_cast<std::size_t>(end - chain.next) / chain_count;
  PartChain* const chains = part_chains_.get();
  for (std::size_t c = 0; c < chain_count; ++c) {
    PartChain& part = chains[c];
    part.out_begin = groups == 1 ? part_output_.get() + c * part_stride
                                 : group_output_.get() + c * group_part_stride;
    const unsigned char* part_start = chain.next + c * part_length;
    part.stop = c + 1 == chain_count ? end : part_start + part_length + refill_load + refill_step;
    // Each byte takes at least one bit, so a part's output stays within
    // eight bytes for each byte it may read; with one group the buffers are
    // used whole, as they always were.
    std::size_t capacity = groups == 1 ? part_output : part_output_bound(part_start, part.stop);
    part.out_end = part.out_begin + capacity;
    part.trace = part_trace_.get() + c * trace_length;
    part.trace_limit = groups == 1 ? trace_length : group_trace_length;
    part.traced = 0;
    part.chain = c == 0 ? chain : DecodingChain{0, 0, part_start, nullptr, part_guess};
    part.chain.out = part.out_begin;
    part.going = true;
  }
  if (groups == 1) {
    decode_group(chains, true, start, end);
  } else {
    threaded_block_count.fetch_add(1, std::memory_order_relaxed);
    // No table is built while the threads look into them; those that were
    // missed are built once they are done.
    tables_frozen_ = true;
    threads_->run(groups, [&](unsigned group) {
      decode_group(chains + group * parts, group == 0, start, end);
    });
    tables_frozen_ = false;
    for (unsigned context = 0; context < 256; ++context)
      if (wanted_[context].exchange(false, std::memory_order_relaxed)) build(context);
  }

  // Each chain goes on byte by byte until it stands where the next one stood
  // at a batch start, with the same context byte: from there on both decode
  // the same, so the next chain's output from there is the true one.
  std::uint64_t written = 0;
  std::size_t c = 0;
  const char* from = chains[0].out_begin;
  for (;; ++c) {
    PartChain& part = chains[c];
    DecodingChain& current = part.chain;
    std::size_t met = c + 1 == chain_count ? 0 : chains[c + 1].traced;
    const std::uint64_t* next_trace = c + 1 == chain_count ? nullptr : chains[c + 1].trace;
    for (std::size_t at = 0; at < met;) {
      std::uint64_t position = current.position(start);
      std::uint64_t traced_position = next_trace[at] & 0xffffffffu;
      if (traced_position < position) {
        ++at;
        continue;
      }
      if (traced_position == position && (next_trace[at] >> 32 & 0xff) == current.context) {
        met = at;
        break;
      }
      if (current.out == part.out_end) break;
      BitSource source{current.bits, current.count, current.next, end};
      int byte = source.decode_byte(trees, current.context);
      if (byte < 0) break;
      current = {source.bits, source.count, source.next, current.out, static_cast<unsigned>(byte)};
      *current.out++ = static_cast<char>(byte);
    }
    std::size_t count = static_cast<std::size_t>(current.out - from);
    state_.decoded.write(from, count);
    written += count;
    if (c + 1 == chain_count || met == chains[c + 1].traced) break;
    from = chains[c + 1].out_begin + (next_trace[met] >> 40);
    // The next piece may grow to the end of its part's room; it is taken
    // only when all of that is within the bytes still wanted, and else
    // decoding stands where this part met it.
    if (written + static_cast<std::size_t>(chains[c + 1].out_end - from) > budget) break;
  }
  chain = chains[c].chain;
  chain.out = nullptr;
  return written;
}

unsigned CodeTables::decode_buffered(unsigned previous) {
  if (!entries_) return previous;
  BitReader& reader = state_.bits;
  text_streams::TextReader& input = *reader.input();
  const std::string_view view = input.buffered();
  const unsigned held = reader.bits_left();
  // The block is handed to the writer only by put(), when it fills, so that
  // writes happen at the same points as without the tables: one byte of room
  // is always left for it.
  if (view.size() < refill_load + refill_step || held > 63) return previous;
  if (!part_output_) {
    // With more threads, buffers for the most groups of parts too.
    const std::size_t chains = threads_wanted_ > 1 ? max_groups * parts : parts;
    part_output_.reset(new (std::nothrow) char[parts * part_stride]);
    part_trace_.reset(new (std::nothrow) std::uint64_t[chains * trace_length]);
    part_chains_.reset(new (std::nothrow) PartChain[chains]);
    if (threads_wanted_ > 1) group_output_.reset(new (std::nothrow) char[chains * group_part_stride]);
    if (threads_wanted_ > 1 && !group_output_) threads_wanted_ = 1;
  }
  if (!part_output_ || !part_trace_ || !part_chains_) return previous;

  const auto* start = reinterpret_cast<const unsigned char*>(view.data());
  const unsigned char* const end = start + view.size();
  DecodingChain chain{reader.bit_buffer() & ((std::uint64_t{1} << held) - 1), held, start, nullptr,
                      previous};
  // Bytes still to write; the last one is always left to the bit-by-bit loop.
  std::uint64_t remaining =
      state_.output_count == 0 ? std::uint64_t{1} << 32 : std::uint64_t{state_.output_count};
  // Groups of parts for the threads to take, as many as the input feeds,
  // when all their output is sure to be wanted.
  unsigned groups = threads_wanted_ < 2 ? 1
                                        : static_cast<unsigned>(std::min<std::size_t>(
                                              max_groups, view.size() / group_input));
  if (groups > 1 && remaining <= group_part_stride + 1) groups = 1;
  if (groups > 1 && !prepare_threads()) groups = 1;
  // Which way this block goes, when both may (see blocks_between_tries).
  const bool timed = groups > 1;
  bool threaded = false;
  if (timed) {
    if (cost_[1] == 0 || cost_[0] == 0)
      threaded = cost_[1] == 0;
    else
      threaded = (cost_[1] < cost_[0]) != (++blocks_since_try_ % blocks_between_tries == 0);
    if (!threaded) groups = 1;
  }
  const auto began = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const std::uint64_t remaining_before = remaining;
  if (groups > 1)
    remaining -= decode_in_parts(chain, start, end, groups, remaining - 1);
  else if (view.size() >= parts_input && remaining > parts * part_output + 1)
    remaining -= decode_in_parts(chain, start, end, 1, remaining - 1);
  // The rest of the buffered input, a part's output at a time.
  for (;;) {
    char* const out_start = part_output_.get();
    chain.out = out_start;
    run_alone(chain, end, out_start + part_output, remaining - 1);
    auto written = static_cast<std::size_t>(chain.out - out_start);
    state_.decoded.write(out_start, written);
    remaining -= written;
    if (written < part_output - batch_output) break;
  }
  chain.out = nullptr;
  if (timed && remaining != remaining_before) {
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
    const double cost = took.count() / static_cast<double>(remaining_before - remaining);
    double& kept = cost_[threaded ? 1 : 0];
    kept = kept == 0 ? cost : 0.75 * kept + 0.25 * cost;
  }

  input.consume(static_cast<std::size_t>(chain.next - start));
  reader.set_bits(chain.count == 0 ? 0 : chain.bits & (~std::uint64_t{0} >> (64 - chain.count)),
                  chain.count);
  state_.output_count = static_cast<std::uint32_t>(remaining);
  return chain.context;
}

}  // namespace tolvex
