#pragma once
// An encoder for the compressed files that tolvex expands, for tests and
// benchmarks. It builds the first tree and the 256 context trees as Huffman
// codes from the text itself, with the escape symbol as the leftmost leaf of
// every tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace huffman_encoder {

struct EncoderOptions {
  std::optional<std::string> password;  // written as a type 3 password field
  unsigned type_byte = 0;               // the type byte when there is no password (not 3)
  unsigned first_symbols = 256;         // most bytes the first tree holds; the rest are literal
  unsigned context_symbols = 256;       // most bytes each context tree holds; the rest escape
  std::size_t max_nodes = 65000;        // internal nodes over all 257 trees (the store's capacity)
};

// The compressed stream of text as the decoder reads it: header, password
// field, trees and codes, the last byte padded with zero bits. Empty text
// cannot be coded (a count of 0 stands for 2^32) and longer than 2^32 bytes
// cannot either; both throw std::invalid_argument.
std::string encode(std::string_view text, const EncoderOptions& options);

// The bytes of a file that the decoder reads back as stream: every LF is
// written as CR LF (a CR in front of it stays: CR CR LF reads as CR LF).
std::string file_bytes(std::string_view stream);

}  // namespace huffman_encoder
