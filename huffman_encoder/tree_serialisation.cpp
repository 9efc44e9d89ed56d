/*
 * Puts the header and the code trees into a BitWriter, the first tree ahead of the context trees.
 */
#include "tree_serialisation.h"

namespace huffman_encoder {

unsigned reverse_bits(unsigned byte) {
  unsigned reversed = 0;
  // Bit 0 moves to bit 7, bit 1 to bit 6: 0x41 gives 0x82.
  for (unsigned bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1u) << (7 - bit);
  return reversed;
}

void write_header(BitWriter& out, std::uint64_t length, unsigned type_byte,
                  const std::optional<std::string>& password) {
  out.put_bits(password ? password_type : type_byte, 8);
  auto count = static_cast<std::uint32_t>(length);  // 2^32 is sent as 0
  // A length of 258 goes out as the bytes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.put_bits((count >> shift) & 0xffu, 8);
  if (!password) return;
  for (unsigned char character : *password) out.put_bits(reverse_bits(character), 8);
  out.put_bits(0, 8);
}

void serialise_tree(const CodeTree& tree, BitWriter& out) {
  // The nodes are kept in preorder, and the escape is the first leaf.
  for (const CodeTree::Node& node : tree.nodes) {
    // A leaf for byte 65 is 1 | (65 << 1) = 131 in nine bits; a tree of the escape alone is a
    // single 1.
    if (node.symbol < 0)
      out.put_bits(0, 1);
    else if (static_cast<unsigned>(node.symbol) == escape_symbol)
      out.put_bits(1, 1);
    else
      out.put_bits(1u | (static_cast<unsigned>(node.symbol) << 1), 9);
  }
}

void serialise_trees(const CodePlan& plan, BitWriter& out) {
  serialise_tree(plan.first_tree, out);
  for (const CodeTree& tree : plan.context_trees) serialise_tree(tree, out);
}

}  // namespace huffman_encoder
