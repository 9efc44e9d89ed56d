#pragma once
// One entry of a decoding table: what the next table_bits bits of the coded
// text decode to, from the decoding state that the table stands for.
//
// A table stands for a state: the start of a byte after a given context (one
// table for all contexts whose trees are equal), or a point inside one
// byte's code (a node of a tree, or some bits into a literal). Entry w of a
// table holds the result of decoding the window w from that state:
//
//   bits 0..5     taken: the bits the entry consumes (0 marks a stall)
//   bits 6..8     count: the bytes it decodes (0..max_entry_bytes)
//   bits 10..19   the next table, shifted left by table_bits
//   bits 22..53   the bytes, the first in bits 22..29
//   bits 54..63   the next table's window mask (its width w: 2^w - 1), on
//                 top so that one shift extracts it
//
// The next lookup's index is (entry & next_field) | (bits & next mask): a
// table of width w uses the first 2^w entries of its slot of 2^table_bits,
// so a narrow table takes little cache. Three kinds: bytes (count 1..4,
// taken up to the table's width, the next table that of the last byte's
// context); a link (count 0, taken the whole width: the window ends inside a
// code, the next table is the state reached there); a stall (all zero: table
// not built yet, or no link made yet), which the fast loop leaves to the
// slow path. Bytes and links go through the same instructions, so a code
// longer than the window costs one more lookup and no branch. A cursor (an
// entry with only the next fields) names a table where no entry led to it.

#include <cstdint>
#include <cstdlib>

namespace tolvex {

// Checks an invariant of the fast decoder in debug and fuzz builds.
#if !defined(NDEBUG) || defined(DOSTEXT_FUZZ_BUILD)
#define TOLVEX_CHECK(condition)     \
  do {                              \
    if (!(condition)) std::abort(); \
  } while (false)
#else
#define TOLVEX_CHECK(condition) \
  do {                          \
  } while (false)
#endif

// Bits looked up at once. Measured on English text: 9 to 10 bits are the
// fastest; wider tables miss the cache more than they save lookups.
constexpr unsigned table_bits = 10;
constexpr std::uint64_t window_mask = (std::uint64_t{1} << table_bits) - 1;
// Most bytes one entry decodes. Measured: four (in 8-byte entries) beat two
// (in 4-byte entries) by a tenth on text of about 3.5 bits a byte.
constexpr unsigned max_entry_bytes = 4;
// Tables at most: the main tables of the contexts (at most 256) and the link
// targets, 8 KiB each, touched only when built. The pool allocated holds
// 256 to this many (PartSettings::table_pool).
constexpr unsigned max_tables = 1024;

class TableEntry {
 public:
  static constexpr unsigned count_shift = 6;
  static constexpr unsigned next_shift = table_bits;
  static constexpr unsigned bytes_shift = 22;
  static constexpr unsigned mask_shift = 64 - table_bits;
  static constexpr std::uint64_t taken_field = 63;
  static constexpr std::uint64_t count_field = std::uint64_t{7} << count_shift;
  static constexpr std::uint64_t next_field = std::uint64_t{max_tables - 1} << next_shift;
  static constexpr std::uint64_t mask_field = window_mask << mask_shift;

  // The fields must not overlap, and each must hold its largest value.
  static_assert(table_bits >= 9 && table_bits <= 10,
                "taken fits its field, the count field lies below the next-table field and the "
                "mask field ends below the bytes");
  static_assert((max_tables & (max_tables - 1)) == 0, "the next-table field is a bit mask");
  static_assert(next_shift + 10 <= bytes_shift && max_tables <= 1024,
                "the next-table field ends below the bytes");
  static_assert(max_entry_bytes >= 1 && max_entry_bytes <= 4 && max_entry_bytes < 8,
                "the bytes fit 32 bits and the count its 3 bits");
  static_assert((taken_field & count_field) == 0 && (count_field & next_field) == 0 &&
                    bytes_shift + 32 <= mask_shift && mask_shift + table_bits == 64,
                "fields overlap");

  constexpr TableEntry() = default;
  constexpr explicit TableEntry(std::uint64_t raw) : raw_(raw) {}

  // Names table, whose windows are width bits wide.
  static constexpr TableEntry cursor(unsigned table, unsigned width) {
    return TableEntry(std::uint64_t{table} << next_shift | ((std::uint64_t{1} << width) - 1)
                                                               << mask_shift);
  }
  // count bytes in taken bits, then the lookup of next (a cursor).
  static constexpr TableEntry bytes(unsigned taken, unsigned count, std::uint32_t packed_bytes,
                                    TableEntry next) {
    return TableEntry(taken | std::uint64_t{count} << count_shift | next.raw_ |
                      std::uint64_t{packed_bytes} << bytes_shift);
  }
  // No byte in taken bits (a whole window), then the lookup of next.
  static constexpr TableEntry link(unsigned taken, TableEntry next) {
    return TableEntry(taken | next.raw_);
  }

  std::uint64_t raw() const { return raw_; }
  unsigned taken() const { return static_cast<unsigned>(raw_ & taken_field); }
  unsigned count() const { return static_cast<unsigned>((raw_ & count_field) >> count_shift); }
  bool stalls() const { return taken() == 0; }
  bool is_link() const { return !stalls() && count() == 0; }
  // The next lookup's table, shifted to the index's table field.
  std::uint64_t next_index() const { return raw_ & next_field; }
  unsigned next_table() const { return static_cast<unsigned>(next_index() >> next_shift); }
  std::uint64_t next_mask() const { return raw_ >> mask_shift; }
  // The next lookup's index with the window bits.
  std::uint64_t next_lookup(std::uint64_t bits) const {
    return next_index() | (bits & next_mask());
  }
  std::uint32_t packed_bytes() const { return static_cast<std::uint32_t>(raw_ >> bytes_shift); }
  unsigned first_byte() const { return packed_bytes() & 0xff; }

 private:
  std::uint64_t raw_ = 0;
};

static_assert(sizeof(TableEntry) == 8, "a table is 8 bytes per window");

// The lookup index of table id with the window of bits.
inline std::uint64_t table_index(unsigned table) { return std::uint64_t{table} << table_bits; }

}  // namespace tolvex
