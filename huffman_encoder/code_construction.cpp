/*
 * Turns pair counts into a code plan: the escape planner picks each tree's bytes and code lengths,
 * shape_tree builds the trees, and fill_pair_tables runs last, once they are all in place.
 */
#include "code_construction.h"

#include <memory>
#include <stdexcept>

#include "escape_planner.h"

namespace huffman_encoder {

CodePlan build_code_plan(const SymbolCounts& counts, const EncoderOptions& options) {
  if (counts.length == 0) throw std::invalid_argument("an empty text cannot be coded");
  // The planner takes up to 256 first-tree nodes off this limit in unsigned arithmetic; a smaller
  // limit could wrap to a huge budget.
  if (options.max_nodes < 256 || options.max_nodes > 65000)
    throw std::invalid_argument("the node limit is outside 256..65000");
  std::unique_ptr<EscapePlan> chosen = plan_escapes(counts, options);
  const EscapePlan& escapes = *chosen;

  CodePlan plan;
  plan.first_tree = shape_tree(escapes.first_lengths, escapes.first_held);
  plan.context_trees.reserve(256);
  const CodeTree escape_alone = shape_tree(Lengths{}, {});
  for (unsigned context = 0; context < 256; ++context)
    plan.context_trees.push_back(
        escapes.context_leaves[context] == 0
            ? escape_alone
            : shape_tree(escapes.context_lengths[context], escapes.context_held[context]));
  plan.tree_bits = escapes.tree_bits;
  plan.text_bits = escapes.text_bits;

  fill_pair_tables(plan);
  return plan;
}

}  // namespace huffman_encoder
