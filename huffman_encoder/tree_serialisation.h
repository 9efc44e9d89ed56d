#pragma once
// Tree serialisation: the header and the 257 code trees as the decoder reads them.
//
// Format: type byte, output count (4 bytes, most significant first; 0 stands
// for 2^32), for type 3 the password field (each character with its 8 bits
// reversed, then a zero byte), then the bit stream: the first tree and the
// trees of contexts 0..255, each in preorder: 0 for an internal node, 1 for a
// leaf, and after every leaf but the first (the escape) the byte in 8 bits,
// least significant first.

#include <cstdint>
#include <optional>
#include <string>

#include "bit_writer.h"
#include "code_construction.h"

namespace huffman_encoder {

constexpr unsigned password_type = 3;

// The byte whose bit 7 - k is bit k of byte.
unsigned reverse_bits(unsigned byte);

// Writes the header of a text of length bytes (1..2^32).
void write_header(BitWriter& out, std::uint64_t length, unsigned type_byte,
                  const std::optional<std::string>& password);

// Writes one tree in preorder.
void serialise_tree(const CodeTree& tree, BitWriter& out);

// Writes the first tree, then the 256 context trees.
void serialise_trees(const CodePlan& plan, BitWriter& out);

}  // namespace huffman_encoder
