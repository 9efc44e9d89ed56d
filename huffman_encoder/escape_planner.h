#pragma once
// The escape planner: which bytes each tree holds as leaves of its own, the
// rest going through its escape (from a context tree to the first tree, from
// the first tree to 8 literal bits).
//
// The choice that makes the whole file smallest starts from order-0 costs
// (every context escaping everything) and lets the context trees and the
// first tree answer each other's costs for a few rounds: each context keeps
// the prefix of its bytes by falling count that costs fewest bits (its tree,
// its codes, and the rest at their cost through the escape), within the
// decoder's node store; the first tree then takes what the contexts send it.
// The smallest of the rounds (and of every byte seen held) is kept.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "code_lengths.h"
#include "huffman_encoder.h"
#include "symbol_counts.h"

namespace huffman_encoder {

// What the planner chose, with the code lengths of every tree.
struct EscapePlan {
  std::array<std::array<bool, symbol_count>, 256> context_held{};  // by previous byte
  std::array<bool, symbol_count> first_held{};
  std::vector<Lengths> context_lengths;        // 256
  std::array<unsigned, 256> context_leaves{};  // byte leaves of each context tree
  Lengths first_lengths{};
  std::uint64_t tree_bits = 0;  // bits of the 257 serialised trees
  std::uint64_t text_bits = 0;  // bits of the coded text
};

// The choice that options ask for, for a counted text. On the heap (it is
// large), where running out of memory is an exception.
std::unique_ptr<EscapePlan> plan_escapes(const SymbolCounts& counts, const EncoderOptions& options);

}  // namespace huffman_encoder
