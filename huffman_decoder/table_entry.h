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
//   bits 10..19   the next table, shifted left by table_bits, so that the
//                 next lookup index is (entry & next_field) | next bits
//   bits 20..23   the bits the first byte takes, for stepping byte by byte
//   bits 32..63   the bytes, the first in bits 32..39
//
// Three kinds: bytes (count 1..4, taken up to table_bits, the next table
// that of the last byte's context); a link (count 0, taken table_bits: the
// window ends inside a code, the next table is the state reached there); a
// stall (all zero: table not built yet, or no link could be made), which the
// fast loop leaves to the slow path. Bytes and links go through the same
// instructions, so a code longer than the window costs one more lookup and
// no branch.

#include <cstdint>

namespace tolvex {

// Bits looked up at once. Measured on English text: 9 to 10 bits are the
// fastest; wider tables miss the cache more than they save lookups.
constexpr unsigned table_bits = 10;
constexpr std::uint64_t window_mask = (std::uint64_t{1} << table_bits) - 1;
// Most bytes one entry decodes. Measured: four (in 8-byte entries) beat two
// (in 4-byte entries) by a tenth on text of about 3.5 bits a byte.
constexpr unsigned max_entry_bytes = 4;
// Tables at most: the main tables of the contexts (at most 256) and the link
// targets, 8 KiB each, touched only when built.
constexpr unsigned max_tables = 1024;
#if defined(DOSTEXT_FUZZ_BUILD)
// The tables allocated: fewer in the fuzz build, where the allocation costs
// more than most inputs, and running out of tables is a path to reach too.
constexpr unsigned table_pool = 256 + 32;
#else
constexpr unsigned table_pool = max_tables;
#endif
static_assert(table_pool >= 256 && table_pool <= max_tables, "every context has a main table");

class TableEntry {
 public:
  static constexpr unsigned count_shift = 6;
  static constexpr unsigned next_shift = table_bits;
  static constexpr unsigned first_bits_shift = 20;
  static constexpr unsigned bytes_shift = 32;
  static constexpr std::uint64_t taken_field = 63;
  static constexpr std::uint64_t count_field = std::uint64_t{7} << count_shift;
  static constexpr std::uint64_t next_field = std::uint64_t{max_tables - 1} << next_shift;
  static constexpr std::uint64_t first_bits_field = std::uint64_t{15} << first_bits_shift;

  // The fields must not overlap, and each must hold its largest value.
  static_assert(table_bits >= 9 && table_bits <= 15,
                "taken and the first byte's bits fit their fields; the count field lies below "
                "the next-table field");
  static_assert((max_tables & (max_tables - 1)) == 0, "the next-table field is a bit mask");
  static_assert(next_shift + 10 <= first_bits_shift && max_tables <= 1024,
                "the next-table field ends below the first byte's bits");
  static_assert(max_entry_bytes >= 1 && max_entry_bytes <= 4 && max_entry_bytes < 8,
                "the bytes fit 32 bits and the count its 3 bits");
  static_assert((taken_field & count_field) == 0 && (count_field & next_field) == 0 &&
                    (next_field & first_bits_field) == 0 && first_bits_shift + 4 <= bytes_shift,
                "fields overlap");

  constexpr TableEntry() = default;
  constexpr explicit TableEntry(std::uint64_t raw) : raw_(raw) {}

  static constexpr TableEntry bytes(unsigned taken, unsigned count, std::uint32_t packed_bytes,
                                    unsigned first_bits, unsigned next_table) {
    return TableEntry(taken | std::uint64_t{count} << count_shift |
                      std::uint64_t{next_table} << next_shift |
                      std::uint64_t{first_bits} << first_bits_shift |
                      std::uint64_t{packed_bytes} << bytes_shift);
  }
  static constexpr TableEntry link(unsigned next_table) {
    return TableEntry(table_bits | std::uint64_t{next_table} << next_shift);
  }

  std::uint64_t raw() const { return raw_; }
  unsigned taken() const { return static_cast<unsigned>(raw_ & taken_field); }
  unsigned count() const { return static_cast<unsigned>((raw_ & count_field) >> count_shift); }
  bool stalls() const { return taken() == 0; }
  bool is_link() const { return !stalls() && count() == 0; }
  // The next lookup's table, shifted to the index's table field.
  std::uint64_t next_index() const { return raw_ & next_field; }
  unsigned first_bits() const {
    return static_cast<unsigned>((raw_ & first_bits_field) >> first_bits_shift);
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
