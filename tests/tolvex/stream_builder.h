#pragma once
// Hand-built compressed files: headers, bit patterns and the file bytes that
// the decoder reads back as a given stream.

#include <cstdint>
#include <string>
#include <string_view>

#include "test_texts.h"

namespace tolvex_test {

// Bits in stream order, packed from bit 0 to bit 7 of each byte.
class BitStream {
 public:
  // Appends the bits written as '0' and '1'; any other character (a space
  // between fields) is skipped.
  BitStream& bits(std::string_view pattern) {
    for (char c : pattern)
      if (c == '0' || c == '1') put(c == '1');
    return *this;
  }
  BitStream& repeat(std::string_view pattern, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) bits(pattern);
    return *this;
  }
  // A byte as 8 bits, least significant first (a leaf value or a literal).
  BitStream& byte(unsigned value) {
    for (int bit = 0; bit < 8; ++bit) put((value >> bit) & 1u);
    return *this;
  }
  // The packed bytes; the unused bits of the last byte are set to fill.
  std::string bytes(bool fill = false) const {
    std::string packed = bytes_;
    if (count_ % 8 != 0) {
      unsigned last = pending_;
      if (fill)
        for (unsigned bit = count_ % 8; bit < 8; ++bit) last |= 1u << bit;
      packed.push_back(static_cast<char>(last));
    }
    return packed;
  }
  std::size_t bit_count() const { return count_; }

 private:
  void put(bool bit) {
    if (bit) pending_ |= 1u << (count_ % 8);
    if (++count_ % 8 == 0) {
      bytes_.push_back(static_cast<char>(pending_));
      pending_ = 0;
    }
  }

  std::string bytes_;
  unsigned pending_ = 0;
  std::size_t count_ = 0;
};

// The type byte and the output count, most significant byte first.
inline std::string header(unsigned type, std::uint32_t count) {
  std::string bytes(1, static_cast<char>(type));
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(count >> shift));
  return bytes;
}

// A password field: each character with its 8 bits reversed, then a zero byte.
inline std::string password_field(std::string_view password) {
  std::string field;
  for (unsigned char character : password) {
    unsigned reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((character >> bit) & 1u) << (7 - bit);
    field.push_back(static_cast<char>(reversed));
  }
  field.push_back('\0');
  return field;
}

// The file whose reading (CR LF as LF) gives stream back: LF goes out as CR LF.
inline std::string file_bytes(std::string_view stream) { return test_support::with_crlf(stream); }

// The file of stream with another output count in its header.
inline std::string with_count(std::string stream, std::uint32_t count) {
  for (int k = 0; k < 4; ++k) stream[1 + k] = static_cast<char>(count >> (24 - 8 * k));
  return file_bytes(stream);
}

// The first tree of the worked example (21 bits): node 257 with the escape
// (code 0) and node 258, which holds 0x65 'e' (code 10) and 0x74 't' (code 11).
constexpr std::string_view example_first_tree = "0 1 0 1 10100110 1 00101110";

// 256 context trees that are each the escape alone.
inline BitStream& escape_only_context_trees(BitStream& stream) { return stream.repeat("1", 256); }

}  // namespace tolvex_test
