#pragma once
// The compressor's library: a text in memory to the compressed stream that
// tolvex expands, with the knobs that force a stream's shape for tests of the
// decoder. The program tolvpack streams its files through the same parts
// (symbol_counts.h, code_construction.h, tree_serialisation.h, bit_writer.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace huffman_encoder {

// Which bytes a context tree (and the first tree) holds as leaves of its own;
// the rest go through its escape.
enum class EscapeChoice {
  smallest_file,  // the choice that makes the whole file smallest, trees included
  every_seen,     // every byte seen (up to the caps below, the most frequent first)
};

struct EncoderOptions {
  std::optional<std::string> password;  // written as a type 3 password field
  unsigned type_byte = 0;               // the type byte when there is no password (not 3)
  EscapeChoice choice = EscapeChoice::smallest_file;
  // Caps for tests that need a given shape; tolvpack leaves them as they are.
  unsigned first_symbols = 256;    // most bytes the first tree holds; the rest are literal
  unsigned context_symbols = 256;  // most bytes each context tree holds; the rest escape
  std::size_t max_nodes = 65000;   // internal nodes over all 257 trees (the decoder's store)
};

// The largest text a header count can stand for (a count of 0 is 2^32).
constexpr std::uint64_t max_text_length = std::uint64_t{1} << 32;

// The compressed stream of text as the decoder reads it: header, password
// field, trees and codes, the last byte padded with zero bits. An empty text,
// a text longer than max_text_length and options the format cannot hold throw
// std::invalid_argument.
std::string encode(std::string_view text, const EncoderOptions& options);

// The bytes of a file that the decoder reads back as stream: every LF is
// written as CR LF (a CR in front of it stays: CR CR LF reads as CR LF).
std::string file_bytes(std::string_view stream);

}  // namespace huffman_encoder
