/*
 * Flattens the plan's trees into tables that give a byte's whole code with one lookup. The first
 * tree's codes are completed first, because they serve both as row 0 and as the tail of every
 * escaped code in the later rows.
 */
#include "pair_codes.h"

#include <cstddef>

#include "code_construction.h"

namespace huffman_encoder {

namespace {

// A tree's codes and the first part of a pair's code.
PairCode code_of(const CodeTree& tree, unsigned symbol) {
  return tree.codes[symbol] | (std::uint64_t{tree.lengths[symbol]} << 56);
}

// Two codes one after the other.
PairCode join(PairCode first, PairCode second) {
  unsigned length = pair_code_length(first);
  // The second code goes above the first, so it is sent after it: 101 (3 bits) then 10 (2 bits)
  // gives 10101, length 5. The sum must stay within 56 bits.
  return (pair_code_bits(first) | (pair_code_bits(second) << length)) |
         (std::uint64_t{length + pair_code_length(second)} << 56);
}

}  // namespace

void fill_pair_tables(CodePlan& plan) {
  const CodeTree& first = plan.first_tree;
  for (unsigned symbol = 0; symbol < 256; ++symbol)
    plan.first_codes[symbol] =
        first.held[symbol] ? code_of(first, symbol)
                           : join(code_of(first, escape_symbol), symbol | (PairCode{8} << 56));
  std::size_t rows = 1;
  for (const CodeTree& tree : plan.context_trees) rows += tree.nodes.size() != 1;
  plan.code_rows.reserve(rows * 256);
  plan.code_rows.assign(plan.first_codes.begin(), plan.first_codes.end());
  for (unsigned context = 0; context < 256; ++context) {
    const CodeTree& tree = plan.context_trees[context];
    // Its row_offset is not written here, so it must already be 0.
    if (tree.nodes.size() == 1) continue;  // the escape alone: row 0
    plan.row_offset[context] = static_cast<std::uint32_t>(plan.code_rows.size());
    PairCode escape = code_of(tree, escape_symbol);
    for (unsigned symbol = 0; symbol < 256; ++symbol)
      plan.code_rows.push_back(tree.held[symbol] ? code_of(tree, symbol)
                                                 : join(escape, plan.first_codes[symbol]));
  }
}

}  // namespace huffman_encoder
