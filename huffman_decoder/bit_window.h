#pragma once
// The bit window of the fast decoder: up to 63 bits of the buffered input,
// next bit at bit 0, refilled 8 bytes at a time.
//
// Refill contract: count bits are undelivered; the bits above them are 0 or
// exactly the bits that follow in the input. A refill ORs the 8 bytes at
// next in above count (the bits already there are the same bits, so the OR
// changes nothing below the new ones), steps next over the whole bytes that
// now lie below bit 56 and makes count 56..63: for count = 8a + b (a <= 7),
// next moves 7 - a bytes and count becomes 56 + b, so the position
// (next - base) * 8 - count does not move. A refill therefore needs 8
// readable bytes at next and moves next by at most 7; afterwards at least 56
// bits can be consumed without another.

#include <bit>
#include <cstdint>
#include <cstring>

namespace tolvex {

constexpr std::size_t refill_load = 8;  // bytes a refill reads
constexpr std::size_t refill_step = 7;  // bytes it moves next by at most
constexpr unsigned refilled_bits = 56;  // bits a refill leaves at least

inline std::uint64_t load_bytes(const unsigned char* bytes) {
  std::uint64_t value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    value = 0;
    for (unsigned i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return value;
}

struct BitWindow {
  std::uint64_t bits = 0;               // undelivered bits, next at bit 0
  unsigned count = 0;                   // how many (0..63)
  const unsigned char* next = nullptr;  // the next byte not yet in bits

  void refill() {
    bits |= load_bytes(next) << count;
    next += (63 - count) >> 3;
    count |= refilled_bits;
  }
  std::uint64_t peek(std::uint64_t mask) const { return bits & mask; }
  void consume(unsigned taken) {
    bits >>= taken;
    count -= taken;
  }
  // Bits of the input consumed since base (negative while bits taken before
  // base are still held).
  std::int64_t position(const unsigned char* base) const {
    return static_cast<std::int64_t>(next - base) * 8 - count;
  }
  // The undelivered bits alone, without those above count.
  std::uint64_t held_bits() const {
    return count == 0 ? 0 : bits & (~std::uint64_t{0} >> (64 - count));
  }
};

// The window's bits one at a time, for the tree walk: from the window, then
// from the buffered bytes at its next up to end; false when they run out.
struct BufferedBits {
  BitWindow& window;
  const unsigned char* end;

  bool take(unsigned& bit) {
    if (window.count == 0) {
      if (window.next == end) return false;
      window.bits = *window.next++;
      window.count = 8;
    }
    bit = static_cast<unsigned>(window.bits & 1);
    window.consume(1);
    return true;
  }
};

}  // namespace tolvex
