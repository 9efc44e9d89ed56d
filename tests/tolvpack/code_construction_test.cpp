// The code construction of tolvpack's library: complete prefix codes with the
// escape leftmost and no code over the length limit, and an escape choice
// that beats both simple choices where the trees' bits matter.

#include <gtest/gtest.h>

#include <string>

#include "code_construction.h"
#include "huffman_encoder.h"
#include "symbol_counts.h"
#include "tolvpack_texts.h"

namespace {

using namespace huffman_encoder;

SymbolCounts counted(const std::string& text) {
  SymbolCounts counts;
  count_bytes(counts, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return counts;
}

// Checks one tree: its preorder has the escape as first leaf, every code is
// the path to its leaf, and the codes are a complete prefix code.
void check_tree(const CodeTree& tree) {
  int first_leaf = -1;
  for (std::size_t k = 0; k < tree.nodes.size() && first_leaf < 0; ++k)
    if (tree.nodes[k].symbol >= 0) first_leaf = tree.nodes[k].symbol;
  EXPECT_EQ(first_leaf, static_cast<int>(escape_symbol));
  double kraft = 0;
  unsigned leaves = 0;
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
    if (!tree.held[symbol]) continue;
    ++leaves;
    EXPECT_LE(tree.lengths[symbol], max_code_length);
    kraft += std::ldexp(1.0, -tree.lengths[symbol]);
    // Walk the code from the root: it must end at this symbol's leaf.
    int node = 0;
    for (unsigned bit = 0; bit < tree.lengths[symbol]; ++bit) {
      ASSERT_LT(tree.nodes[static_cast<std::size_t>(node)].symbol, 0);
      node = (tree.codes[symbol] >> bit) & 1u ? tree.nodes[static_cast<std::size_t>(node)].right
                                              : tree.nodes[static_cast<std::size_t>(node)].left;
    }
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(node)].symbol, static_cast<int>(symbol));
  }
  EXPECT_EQ(tree.nodes.size(), 2 * leaves - 1);
  EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(CodeConstruction, TreesAreCompleteWithTheEscapeLeftmost) {
  std::string skewed;
  std::uint64_t a = 1, b = 1;
  for (int symbol = 0; symbol < 40 && skewed.size() < 8000000; ++symbol) {
    skewed.append(
        a, static_cast<char>(symbol));  // runs: context of byte s mostly s, the rest Fibonacci
    std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  for (const std::string& text : {std::string("ab"), tolvpack_test::english_text(300000),
                                  tolvpack_test::random_bytes(100000, 3), skewed}) {
    CodePlan plan = build_code_plan(counted(text), {});
    check_tree(plan.first_tree);
    for (const CodeTree& tree : plan.context_trees) check_tree(tree);
  }
}

TEST(CodeConstruction, LengthLimitHoldsForFibonacciWeights) {
  std::array<std::uint64_t, symbol_count> weights{};
  std::array<bool, symbol_count> held{};
  std::uint64_t a = 1, b = 1;
  for (unsigned symbol = 0; symbol < 45; ++symbol) {
    weights[symbol] = a;
    held[symbol] = true;
    std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  auto lengths = code_lengths(weights, held);
  unsigned longest = 0;
  double kraft = 0;
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
    if (!held[symbol] && symbol != escape_symbol) continue;
    longest = std::max<unsigned>(longest, lengths[symbol]);
    kraft += std::ldexp(1.0, -lengths[symbol]);
  }
  // Unlimited, the rarest weight would get a code of 44 bits.
  EXPECT_LE(longest, max_code_length);
  EXPECT_GE(longest, max_code_length - 2);
  EXPECT_DOUBLE_EQ(kraft, 1.0);
}

// On 64 KiB of prose with the odd misspelling (pairs seen once or twice, as in
// real text) the chosen file is smaller than every byte seen getting a leaf,
// and smaller than every byte going through the escape.
TEST(CodeConstruction, ChoiceBeatsBothSimpleChoices) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::string text = tolvpack_test::as_read(tolvpack_test::noisy_english_text(65536, seed));
    EncoderOptions every_seen;
    every_seen.choice = EscapeChoice::every_seen;
    EncoderOptions every_escaped = every_seen;
    every_escaped.context_symbols = 0;
    std::size_t chosen = encode(text, {}).size();
    EXPECT_LT(chosen, encode(text, every_seen).size()) << seed;
    EXPECT_LT(chosen, encode(text, every_escaped).size()) << seed;
  }
}

// The trees never need more inner nodes than the decoder's store holds, even
// when every pair occurs and each is to get a leaf.
TEST(CodeConstruction, TreesFitTheNodeStore) {
  std::string text;
  for (int round = 0; round < 12; ++round)
    for (unsigned pair = 0; pair < 65536; ++pair) {
      text.push_back(static_cast<char>(pair >> 8));
      text.push_back(static_cast<char>(pair & 0xff));
    }
  for (EscapeChoice choice : {EscapeChoice::every_seen, EscapeChoice::smallest_file})
    for (std::size_t limit : {std::size_t{65000}, std::size_t{1000}}) {
      EncoderOptions options;
      options.choice = choice;
      options.max_nodes = limit;
      CodePlan plan = build_code_plan(counted(text), options);
      std::size_t nodes = plan.first_tree.byte_leaves();
      for (const CodeTree& tree : plan.context_trees) nodes += tree.byte_leaves();
      EXPECT_LE(nodes, limit);
      // Every pair wanted a leaf: the store is filled, not left empty.
      if (choice == EscapeChoice::every_seen) {
        EXPECT_GT(nodes, limit - 300);
      }
    }
}

TEST(CodeConstruction, RefusesWhatTheFormatCannotHold) {
  EXPECT_THROW(encode("", {}), std::invalid_argument);
  EncoderOptions type_3;
  type_3.type_byte = 3;
  EXPECT_THROW(encode("x", type_3), std::invalid_argument);
  EncoderOptions tiny_store;
  tiny_store.max_nodes = 255;
  EXPECT_THROW(encode("x", tiny_store), std::invalid_argument);
}

}  // namespace
