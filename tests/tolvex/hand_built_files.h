#pragma once
// Hand-built compressed files for the black-box tests of tolvex: the worked
// example's trees with coded bits after them, escape-only and deep trees, and
// the file that decodes to "et\r\n" with or without a password.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stream_builder.h"

namespace tolvex_test {

// The file of a type 0 header with count and the stream's bits; the unused
// bits of the last byte are set to fill.
inline std::string file_of(std::uint32_t count, const BitStream& stream, bool fill = false) {
  return file_bytes(header(0, count) + stream.bytes(fill));
}

// The example first tree and escape-only context trees, then the bits given.
inline BitStream example_trees_then(std::string_view coded) {
  BitStream stream;
  stream.bits(example_first_tree);
  escape_only_context_trees(stream);
  stream.bits(coded);
  return stream;
}

// All 257 trees the escape alone, then each byte of text as 8 literal bits.
inline BitStream all_escape_then(std::string_view text) {
  BitStream stream;
  stream.repeat("1", 257);
  for (unsigned char byte : text) stream.byte(byte);
  return stream;
}

// A first tree of nodes internal nodes down its left side (escape at the
// bottom, 'y' as each right child, 'z' at the root's right), escape-only
// context trees; "1" codes 'z', "0" repeated nodes times the escape.
inline BitStream deep_first_tree(std::size_t nodes) {
  BitStream stream;
  stream.repeat("0", nodes).bits("1");
  for (std::size_t k = 1; k < nodes; ++k) stream.bits("1").byte('y');
  stream.bits("1").byte('z');
  escape_only_context_trees(stream);
  return stream;
}

// The bit stream that decodes to "et\n": the example first tree, escape-only
// context trees, then 'e' (10), 't' (11) and a literal LF after the first
// tree's escape (0).
inline std::string body() {
  BitStream stream;
  stream.bits(example_first_tree);
  escape_only_context_trees(stream);
  stream.bits("10 11 0").byte('\n');
  return stream.bytes();
}
inline const std::string decoded = "et\r\n";

inline std::string plain_file() { return file_bytes(header(0, 3) + body()); }
inline std::string password_file(const std::string& password, unsigned count = 3) {
  return file_bytes(header(3, count) + password_field(password) + body());
}

}  // namespace tolvex_test
