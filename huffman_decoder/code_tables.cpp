#include "code_tables.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tolvex {

namespace {

// Entry format (a zero entry is unresolved: the first byte needs more bits
// than the window has, or the table is not built yet):
//   bits 0..3                        bits the entry's bytes take (bits 4, 5 clear)
//   bits 6..7                        how many bytes (1..2)
//   bits table_bits..table_bits+7    the last byte, which selects the next table
//   bits 24..31                      the first byte (the last one again when only one)
constexpr std::uint64_t window_mask = (std::uint64_t{1} << table_bits) - 1;
constexpr TableEntry context_field = TableEntry{0xff} << table_bits;
constexpr unsigned count_shift = 6;
constexpr unsigned first_shift = 24;
static_assert(table_bits >= 8 && table_bits <= 15 && table_bits + 8 <= first_shift);
static_assert(max_entry_bytes == 2);

// A batch is the lookups made after one refill of the bit container, which
// leaves at least 56 bits in it; each lookup takes at most table_bits.
constexpr unsigned lookups_per_batch = 56 / table_bits;
constexpr std::size_t batch_output = lookups_per_batch * max_entry_bytes;
// Input bytes a refill may step over, and the bytes it loads.
constexpr std::size_t refill_step = 7;
constexpr std::size_t refill_load = 8;

bool enabled = true;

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

// Writes both byte slots of an entry; the second counts only when the entry
// has two bytes.
void store_bytes(char* out, TableEntry entry) {
  out[0] = static_cast<char>(entry >> first_shift);
  out[1] = static_cast<char>(entry >> table_bits);
}

// The trees as the table builder and the slow walk see them.
struct Trees {
  const std::uint16_t* left;
  const std::uint16_t* right;
  std::uint16_t first_root;
  const std::uint16_t* context_roots;
};

// Walks the tree from root over the bits of window from position on; the
// leaf reached, or -1 when the window's table_bits run out first.
int walk_window(const Trees& trees, std::uint16_t root, unsigned window, unsigned& position) {
  unsigned value = root;
  while (value > escape_symbol) {
    if (position == table_bits) return -1;
    unsigned bit = (window >> position++) & 1;
    std::size_t index = value - first_node_number;
    value = bit == 0 ? trees.left[index] : trees.right[index];
  }
  return static_cast<int>(value);
}

// The byte after context decoded from the window at position: the context
// tree, on its escape the first tree, on that one's escape 8 literal bits.
int decode_window_byte(const Trees& trees, unsigned context, unsigned window,
                       unsigned& position) {
  int symbol = walk_window(trees, trees.context_roots[context], window, position);
  if (symbol != escape_symbol) return symbol;
  symbol = walk_window(trees, trees.first_root, window, position);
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
    int symbol = walk(trees, trees.context_roots[context]);
    if (symbol != escape_symbol) return symbol;
    symbol = walk(trees, trees.first_root);
    if (symbol != escape_symbol) return symbol;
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

CodeTables::CodeTables(TolvexState& state) : state_(state) {
  // Zero-filled pages that are never touched take no memory, so the tables
  // of contexts the text does not reach cost nothing.
  if (enabled)
    entries_.reset(static_cast<TableEntry*>(
        std::calloc(std::size_t{256} << table_bits, sizeof(TableEntry))));
}

void CodeTables::build(unsigned context) {
  const Trees trees = trees_of(state_);
  TableEntry* table = entries_.get() + (std::size_t{context} << table_bits);
  for (unsigned window = 0; window <= window_mask; ++window) {
    unsigned taken = 0;
    unsigned count = 0;
    unsigned first = 0;
    unsigned last = context;
    while (count < max_entry_bytes) {
      unsigned position = taken;
      int byte = decode_window_byte(trees, last, window, position);
      if (byte < 0) break;
      if (count == 0) first = static_cast<unsigned>(byte);
      ++count;
      taken = position;
      last = static_cast<unsigned>(byte);
    }
    table[window] = count == 0 ? 0
                               : static_cast<TableEntry>(taken | count << count_shift |
                                                         last << table_bits |
                                                         (count == 1 ? last : first) << first_shift);
  }
  built_[context] = true;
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
  const std::size_t room = state_.decoded.room_left();
  if (view.size() < refill_load + refill_step || held > 63 || room <= batch_output) return previous;

  const auto* start = reinterpret_cast<const unsigned char*>(view.data());
  const unsigned char* next = start;
  const unsigned char* const end = start + view.size();
  std::uint64_t bits = reader.bit_buffer() & ((std::uint64_t{1} << held) - 1);
  unsigned count = held;
  char* const out_start = state_.decoded.room(0);
  char* const out_end = out_start + (room - 1);
  char* out = out_start;
  // Bytes still to write; the last one is always left to the bit-by-bit loop.
  std::uint64_t remaining =
      state_.output_count == 0 ? std::uint64_t{1} << 32 : std::uint64_t{state_.output_count};
  const TableEntry* const entries = entries_.get();
  const Trees trees = trees_of(state_);
  unsigned context = previous;

  for (;;) {
    std::size_t input_batches =
        end - next >= static_cast<std::ptrdiff_t>(refill_load + refill_step)
            ? static_cast<std::size_t>(end - next - refill_load) / refill_step
            : 0;
    std::size_t batches = std::min({input_batches,
                                    static_cast<std::size_t>(out_end - out) / batch_output,
                                    static_cast<std::size_t>((remaining - 1) / batch_output)});
    if (batches == 0) break;
    char* const batch_start = out;
    std::uint64_t index = std::uint64_t{context} << table_bits;
    bool stalled = false;
    do {
      bits |= load_bytes(next) << count;
      next += (63 - count) >> 3;
      count |= 56;
      index = (index & context_field) | (bits & window_mask);
      for (unsigned lookup = 0; lookup < lookups_per_batch; ++lookup) {
        const TableEntry entry = entries[index];
        if (entry == 0) {
          stalled = true;
          break;
        }
        store_bytes(out, entry);
        out += entry >> count_shift & 3;
        const unsigned taken = entry & 63;
        bits >>= taken;
        count -= taken;
        index = (entry & context_field) | (bits & window_mask);
      }
    } while (!stalled && --batches != 0);
    context = static_cast<unsigned>(index >> table_bits);
    remaining -= static_cast<std::size_t>(out - batch_start);
    if (!stalled) continue;

    if (!built_[context]) {
      build(context);
      continue;
    }
    // A code longer than the window: walk the trees, as long as the buffered
    // input lasts; else the byte is left to the bit-by-bit loop. There is
    // room for it, as there was for a whole batch.
    BitSource source{bits, count, next, end};
    int byte = source.decode_byte(trees, context);
    if (byte < 0) break;
    bits = source.bits;
    count = source.count;
    next = source.next;
    *out++ = static_cast<char>(byte);
    --remaining;
    context = static_cast<unsigned>(byte);
  }

  state_.decoded.commit(static_cast<std::size_t>(out - out_start));
  input.consume(static_cast<std::size_t>(next - start));
  reader.set_bits(count == 0 ? 0 : bits & (~std::uint64_t{0} >> (64 - count)), count);
  state_.output_count = static_cast<std::uint32_t>(remaining);
  return context;
}

}  // namespace tolvex
