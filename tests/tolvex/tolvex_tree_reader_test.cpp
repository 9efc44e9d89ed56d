// The tree reader inside the test process: node numbers and children as
// stored, one numbering across all trees, deep trees, the store's limit, and
// an input that ends inside a tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loaded_state.h"
#include "stream_builder.h"
#include "tree_reader.h"

namespace {

using tolvex_test::BitStream;
using tolvex_test::error_code_of;
using tolvex_test::LoadedState;

// The first tree holds two inner nodes (a 0 bit each) and three leaves (a 1 bit each). The
// leftmost leaf is the escape and carries no byte, so the size is 2 + 3 + 2 * 8 = 21 bits.
TEST(TreeReader, WorkedExampleGivesTwoNodesAndNextNumber259) {
  BitStream stream;
  stream.bits(tolvex_test::example_first_tree);
  EXPECT_EQ(stream.bit_count(), 21u);
  tolvex_test::escape_only_context_trees(stream);
  // The trees end at bit 277, five bits into a byte, so the marker reads back whole only if the
  // reader stops on the exact bit.
  stream.byte(0xa5);  // the first 8 bits after the trees
  LoadedState loaded(stream.bytes());
  tolvex::read_all_trees(loaded.state);

  EXPECT_EQ(loaded.state.first_root, 257);
  EXPECT_EQ(loaded.left(257), 256);
  EXPECT_EQ(loaded.right(257), 258);
  EXPECT_EQ(loaded.left(258), 0x65);
  EXPECT_EQ(loaded.right(258), 0x74);
  EXPECT_EQ(loaded.state.node_counter, 259);
  // A context tree that is the escape alone takes one bit and no node number, so its root is the
  // leaf value 256 itself.
  for (std::uint16_t root : loaded.state.context_roots) EXPECT_EQ(root, 256);
  // The trees took exactly 21 + 256 bits.
  EXPECT_EQ(loaded.state.bits.read_eight_bits(), 0xa5u);
}

TEST(TreeReader, NodeNumbersRunOnAcrossTrees) {
  BitStream stream;
  stream.bits(tolvex_test::example_first_tree);          // nodes 257, 258
  stream.bits("0 1 1").byte('A');                        // context 0: node 259
  stream.bits("1");                                      // context 1: escape alone
  stream.bits("0 0 1 1").byte('B').bits("1").byte('C');  // context 2: nodes 260, 261
  // Contexts 0 to 2 are written above; these complete the 256 trees the reader expects.
  stream.repeat("1", 253);
  LoadedState loaded(stream.bytes());
  tolvex::read_all_trees(loaded.state);

  const auto& roots = loaded.state.context_roots;
  EXPECT_EQ(roots[0], 259);
  EXPECT_EQ(loaded.left(259), 256);
  EXPECT_EQ(loaded.right(259), 'A');
  EXPECT_EQ(roots[1], 256);
  EXPECT_EQ(roots[2], 260);
  EXPECT_EQ(loaded.left(260), 261);
  EXPECT_EQ(loaded.right(260), 'C');
  EXPECT_EQ(loaded.left(261), 256);
  EXPECT_EQ(loaded.right(261), 'B');
  EXPECT_EQ(loaded.state.node_counter, 262);
  // The first tree is untouched by the later ones.
  EXPECT_EQ(loaded.left(257), 256);
  EXPECT_EQ(loaded.right(258), 0x74);
}

TEST(TreeReader, RightSubtreesWithInnerNodesComeAfterTheLeftOnes) {
  // 257: escape | 258; 258: 259 | 260; 259: 'a' | 'b'; 260: 'c' | 'd'.
  BitStream stream;
  // Numbers follow the order of the 0 bits, so 260 is given out only after the whole subtree of
  // 259 has been read.
  stream.bits("0 1 0 0 1").byte('a').bits("1").byte('b');
  stream.bits("0 1").byte('c').bits("1").byte('d');
  tolvex_test::escape_only_context_trees(stream);
  // A 0 bit goes left and a 1 bit right: 1 0 0 runs 257, 258, 259, 'a', and the single 0 at the
  // end is the escape.
  stream.bits("1 0 0  1 0 1  1 1 0  1 1 1  0");
  LoadedState loaded(stream.bytes());
  tolvex::read_all_trees(loaded.state);

  EXPECT_EQ(loaded.right(257), 258);
  EXPECT_EQ(loaded.left(258), 259);
  EXPECT_EQ(loaded.right(258), 260);
  EXPECT_EQ(loaded.left(259), 'a');
  EXPECT_EQ(loaded.right(259), 'b');
  EXPECT_EQ(loaded.left(260), 'c');
  EXPECT_EQ(loaded.right(260), 'd');
  std::string decoded;
  for (int k = 0; k < 5; ++k)
    decoded.push_back(static_cast<char>(tolvex::decode_symbol(loaded.state, 257) & 0xff));
  EXPECT_EQ(decoded, std::string("abcd") + static_cast<char>(0));  // the escape is 256
}

TEST(TreeReader, SameByteInTwoLeavesIsKept) {
  BitStream stream;
  stream.bits("0 1 0 1").byte('a').bits("1").byte('a');
  tolvex_test::escape_only_context_trees(stream);
  // Codes 10 and 11 reach the two leaves of node 258, and both must decode to 'a'.
  stream.bits("10 11");
  LoadedState loaded(stream.bytes());
  tolvex::read_all_trees(loaded.state);
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, loaded.state.first_root), 'a');
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, loaded.state.first_root), 'a');
}

TEST(TreeReader, TreeOfDepth60000StaysOffTheCallStack) {
  constexpr unsigned depth = 60000;
  BitStream stream;
  stream.repeat("0", depth).bits("1");
  // The right leaves arrive from the deepest node upwards: k = 0 belongs to node 60256, and k =
  // 59999 to the root 257, with byte 59999 % 256 = 95.
  for (unsigned k = 0; k < depth; ++k) stream.bits("1").byte(k % 256);
  tolvex_test::escape_only_context_trees(stream);
  stream.repeat("0", depth).bits("1");
  LoadedState loaded(stream.bytes());
  tolvex::read_all_trees(loaded.state);

  EXPECT_EQ(loaded.state.first_root, 257);
  EXPECT_EQ(loaded.state.node_counter, 257 + depth);
  EXPECT_EQ(loaded.left(257 + depth - 1), 256);
  EXPECT_EQ(loaded.right(257 + depth - 1), 0);
  EXPECT_EQ(loaded.right(257), (depth - 1) % 256);
  // The deepest node is left out because its left child is the escape. ASSERT ends the test at the
  // first broken link instead of reporting thousands.
  for (unsigned n = 257; n + 1 < 257 + depth; ++n) ASSERT_EQ(loaded.left(n), n + 1);
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, 257), 256);
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, 257), (depth - 1) % 256);
}

TEST(TreeReader, StopsAtTheNodeBeyondTheStore) {
  for (std::size_t nodes : {std::size_t{65000}, std::size_t{65001}}) {
    BitStream stream;
    // The nodes spread over the first tree and the last context tree.
    stream.repeat("0", 40000).bits("1").repeat("1 00000000", 40000);
    stream.repeat("1", 255);
    // This tree's 0 bits all precede its leaves, so with 65001 nodes the reader fails at the
    // 25001st 0 bit, before any leaf here.
    stream.repeat("0", nodes - 40000).bits("1").repeat("1 00000000", nodes - 40000);
    LoadedState loaded(stream.bytes());
    int code = error_code_of([&] { tolvex::read_all_trees(loaded.state); });
    EXPECT_EQ(code, nodes > 65000 ? tolvex::node_store_overflow : 0) << nodes;
    // The refused node must not advance the counter, so both rounds end at 257 + 65000 = 65257.
    EXPECT_EQ(loaded.state.node_counter, 257 + std::min<std::size_t>(nodes, 65000)) << nodes;
  }
}

TEST(TreeReader, InputEndingInsideATreeIsError4) {
  struct Case {
    const char* name;
    BitStream stream;
  };
  // The second case stops four bits into a leaf's byte. The third has 121 bits, and padding to a
  // full byte cannot supply the 156 context trees still due.
  std::vector<Case> cases = {
      {"nothing", BitStream()},
      {"inside_first_tree", BitStream().bits("0 1 0 1 1010")},
      {"inside_context_trees", BitStream().bits(tolvex_test::example_first_tree).repeat("1", 100)},
  };
  for (Case& c : cases) {
    LoadedState loaded(c.stream.bytes());
    EXPECT_EQ(error_code_of([&] { tolvex::read_all_trees(loaded.state); }), tolvex::unexpected_end)
        << c.name;
  }
}

}  // namespace
