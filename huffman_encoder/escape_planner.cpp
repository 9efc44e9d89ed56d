#include "escape_planner.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>

namespace huffman_encoder {

namespace {

using Weights = std::array<std::uint64_t, symbol_count>;
using Held = std::array<bool, symbol_count>;

// Tree bits of a tree with k byte leaves: k internal nodes and k + 1 leaves,
// one bit each, and 8 bits for each byte leaf.
constexpr std::uint64_t tree_bits_for(std::uint64_t byte_leaves) { return 10 * byte_leaves + 1; }

// A candidate leaf of one tree: a byte and its count there.
struct Candidate {
  std::uint64_t count;
  unsigned symbol;
};

// The bits of a Huffman code over the first k (1 or more) of candidates
// (sorted by falling count) and an escape of weight escape: the sum of the
// merged weights, with two queues (the leaves, read from the smallest
// candidate up with the escape in its place, and the merged nodes, which
// come out in ascending order too).
std::uint64_t prefix_cost(const std::vector<Candidate>& candidates, std::size_t k,
                          std::uint64_t escape) {
  std::array<std::uint64_t, symbol_count> merged;
  std::size_t smallest = k;  // candidates[smallest - 1] is the smallest one left
  bool escape_left = true;
  std::size_t next_merged = 0;
  std::uint64_t cost = 0;
  auto take = [&](std::size_t made) {
    const bool escape_next =
        escape_left && (smallest == 0 || escape <= candidates[smallest - 1].count);
    const bool leaf_left = escape_left || smallest > 0;
    const std::uint64_t leaf = escape_next ? escape
                               : leaf_left ? candidates[smallest - 1].count
                                           : 0;
    if (leaf_left && (next_merged >= made || leaf <= merged[next_merged])) {
      if (escape_next)
        escape_left = false;
      else
        --smallest;
      return leaf;
    }
    return merged[next_merged++];
  };
  for (std::size_t made = 0; made < k; ++made) {
    std::uint64_t weight = take(made);
    weight += take(made);
    merged[made] = weight;
    cost += weight;
  }
  return cost;
}

// Picks how many of candidates (sorted by falling count) the tree holds, at
// most cap: the number that makes tree bits, codes in the tree and the cost
// of the rest through the escape (escape_cost[symbol] bits each) smallest.
std::size_t best_prefix(const std::vector<Candidate>& candidates,
                        const std::array<double, 256>& escape_cost, std::size_t cap) {
  std::size_t m = candidates.size();
  std::vector<double> escaped_after(m + 1, 0.0);  // bits of candidates k.. through the escape
  for (std::size_t k = m; k-- > 0;)
    escaped_after[k] = escaped_after[k + 1] +
                       static_cast<double>(candidates[k].count) * escape_cost[candidates[k].symbol];
  std::vector<std::uint64_t> rest_after(m + 1, 0);  // the escape's weight when k are held
  for (std::size_t k = m; k-- > 0;) rest_after[k] = rest_after[k + 1] + candidates[k].count;

  auto bits_holding = [&](std::size_t k) {
    if (k == 0) return escaped_after[0] + static_cast<double>(tree_bits_for(0));
    return static_cast<double>(prefix_cost(candidates, k, rest_after[k])) +
           static_cast<double>(tree_bits_for(k)) + escaped_after[k];
  };
  // Every k of a short list; a long one first in steps, then every k around
  // the best step (the bits fall and rise again with k but for small ripples).
  std::size_t last = std::min(m, cap);
  std::size_t step = last <= 64 ? 1 : 8;
  std::size_t best = 0;
  double best_bits = bits_holding(0);
  auto try_range = [&](std::size_t from, std::size_t to, std::size_t by) {
    for (std::size_t k = from; k <= to; k += by) {
      double bits = bits_holding(k);
      if (bits < best_bits) {
        best_bits = bits;
        best = k;
      }
    }
  };
  try_range(1, last, step);
  if (step > 1) {
    try_range(last, last, 1);
    std::size_t centre = best;
    try_range(centre > step ? centre - step : 1, std::min(last, centre + step), 1);
  }
  return best;
}

// Which bytes each tree holds.
struct Selection {
  std::array<Held, 256> context_held{};
  Held first_held{};
};

// The candidates of a context (or of the first tree) by falling count; among
// equal counts the byte dearest to send otherwise comes first.
std::vector<Candidate> candidates_of(std::vector<Candidate> candidates,
                                     const std::array<double, 256>& escape_cost) {
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    return std::tie(b.count, escape_cost[b.symbol], a.symbol) <
           std::tie(a.count, escape_cost[a.symbol], b.symbol);
  });
  return candidates;
}

// Lengths of every tree for a selection, with what they cost in all.
struct Evaluation {
  std::vector<Lengths> context_lengths;        // 256, when kept
  std::array<unsigned, 256> context_leaves{};  // byte leaves of each context tree
  Lengths first_lengths{};
  std::uint64_t tree_bits = 0;
  std::uint64_t text_bits = 0;
  std::uint64_t total() const { return tree_bits + text_bits; }
};

class Planner {
 public:
  Planner(const SymbolCounts& counts, const EncoderOptions& options)
      : counts_(counts), options_(options) {
    for (unsigned context = 0; context < 256; ++context)
      for (unsigned symbol = 0; symbol < 256; ++symbol)
        if (std::uint32_t count = counts.pairs[context * 256 + symbol]; count != 0)
          successors_[context].push_back({count, symbol});
  }

  // The selection that options ask for. Selections are large (64 KiB), so
  // they live on the heap, where running out of memory is an exception.
  std::unique_ptr<Selection> choose() {
    auto best = std::make_unique<Selection>();
    every_seen(*best);
    if (options_.choice == EscapeChoice::every_seen) return best;
    // Start from order-0 costs (every context escaping everything), then let
    // contexts and first tree answer each other's costs a few rounds.
    std::uint64_t best_total = evaluate(*best).total();
    auto current = std::make_unique<Selection>();
    choose_first(*current);
    Lengths current_first = consider(*current, *best, best_total);
    auto next = std::make_unique<Selection>();
    for (int round = 0; round < 4; ++round) {
      std::array<double, 256> cost = first_tree_costs(*current, current_first);
      for (Held& held : next->context_held) held.fill(false);
      next->first_held.fill(false);
      for (unsigned context = 0; context < 256; ++context) {
        if (successors_[context].empty()) continue;
        std::vector<Candidate> candidates = candidates_of(successors_[context], cost);
        std::size_t keep = best_prefix(candidates, cost, options_.context_symbols);
        for (std::size_t k = 0; k < keep; ++k)
          next->context_held[context][candidates[k].symbol] = true;
      }
      fit_node_store(*next);
      choose_first(*next);
      if (next->context_held == current->context_held && next->first_held == current->first_held)
        break;
      current_first = consider(*next, *best, best_total);
      std::swap(current, next);
    }
    return best;
  }

  // Code lengths (of the context trees only with keep_lengths) and total
  // bits of a selection.
  Evaluation evaluate(const Selection& selection, bool keep_lengths = false) const {
    Evaluation result;
    if (keep_lengths) result.context_lengths.assign(256, Lengths{});
    std::vector<std::pair<std::uint64_t, unsigned>> leaves;  // weight, symbol
    leaves.reserve(symbol_count);
    Weights first_weights{};
    ++first_weights[counts_.first_byte];
    for (unsigned context = 0; context < 256; ++context) {
      if (successors_[context].empty()) {
        result.tree_bits += tree_bits_for(0);
        continue;
      }
      const Held& held = selection.context_held[context];
      leaves.clear();
      std::uint64_t escaped = 0;
      for (auto [count, symbol] : successors_[context]) {
        if (held[symbol]) {
          leaves.emplace_back(count, symbol);
        } else {
          escaped += count;
          first_weights[symbol] += count;
        }
      }
      result.tree_bits += tree_bits_for(leaves.size());
      result.context_leaves[context] = static_cast<unsigned>(leaves.size());
      leaves.emplace_back(escaped, escape_symbol);
      Lengths lengths = lengths_of_leaves(leaves);
      for (auto [count, symbol] : successors_[context])
        result.text_bits += count * (held[symbol] ? lengths[symbol] : lengths[escape_symbol]);
      if (keep_lengths) result.context_lengths[context] = lengths;
    }
    Held first_held = selection.first_held;
    first_held[escape_symbol] = true;
    Weights first_tree_weights{};
    unsigned first_leaves = 0;
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
      if (first_held[symbol]) {
        first_tree_weights[symbol] = first_weights[symbol];
        ++first_leaves;
      } else {
        first_tree_weights[escape_symbol] += first_weights[symbol];
      }
    }
    result.first_lengths = code_lengths(first_tree_weights, first_held);
    result.tree_bits += tree_bits_for(first_leaves);
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
      unsigned first_bits = first_held[symbol] ? result.first_lengths[symbol]
                                               : result.first_lengths[escape_symbol] + 8u;
      result.text_bits += first_weights[symbol] * first_bits;
    }
    return result;
  }

 private:
  // Every byte seen in a context (its most frequent, up to the cap) gets a leaf there.
  void every_seen(Selection& selection) {
    std::array<double, 256> no_cost{};
    for (unsigned context = 0; context < 256; ++context) {
      std::vector<Candidate> candidates = candidates_of(successors_[context], no_cost);
      std::size_t keep = std::min<std::size_t>(candidates.size(), options_.context_symbols);
      for (std::size_t k = 0; k < keep; ++k)
        selection.context_held[context][candidates[k].symbol] = true;
    }
    fit_node_store(selection);
    std::array<std::uint64_t, 256> weights = first_weights(selection);
    std::vector<Candidate> candidates = candidates_of(present(weights), no_cost);
    std::size_t keep = std::min<std::size_t>(candidates.size(), options_.first_symbols);
    for (std::size_t k = 0; k < keep; ++k) selection.first_held[candidates[k].symbol] = true;
  }

  // What reaches the first tree under a selection: the first byte and every escaped byte.
  std::array<std::uint64_t, 256> first_weights(const Selection& selection) const {
    std::array<std::uint64_t, 256> weights{};
    ++weights[counts_.first_byte];
    for (unsigned context = 0; context < 256; ++context)
      for (auto [count, symbol] : successors_[context])
        if (!selection.context_held[context][symbol]) weights[symbol] += count;
    return weights;
  }

  // The first tree's bytes for the contexts' choice: the number that makes
  // it smallest against 8 literal bits each.
  void choose_first(Selection& selection) const {
    std::array<std::uint64_t, 256> weights = first_weights(selection);
    std::array<double, 256> literal;
    literal.fill(8.0);
    std::vector<Candidate> candidates = candidates_of(present(weights), literal);
    std::size_t keep = best_prefix(candidates, literal, options_.first_symbols);
    selection.first_held = Held{};
    for (std::size_t k = 0; k < keep; ++k) selection.first_held[candidates[k].symbol] = true;
  }

  // Bits that a byte costs through a context's escape, not counting the
  // escape code itself: its first-tree code, or that tree's escape and 8 bits.
  static std::array<double, 256> first_tree_costs(const Selection& selection,
                                                  const Lengths& lengths) {
    std::array<double, 256> cost;
    for (unsigned symbol = 0; symbol < 256; ++symbol)
      cost[symbol] = selection.first_held[symbol] ? lengths[symbol] : lengths[escape_symbol] + 8.0;
    return cost;
  }

  // Drops the context leaves of the smallest counts until every tree fits
  // the decoder's store, with room left for a first tree of every byte it may hold.
  void fit_node_store(Selection& selection) const {
    std::size_t first_room = std::min<std::size_t>(options_.first_symbols, 256);
    std::size_t budget = options_.max_nodes - first_room;
    std::vector<std::pair<std::uint64_t, unsigned>> leaves;  // count, context * 256 + byte
    for (unsigned context = 0; context < 256; ++context)
      for (auto [count, symbol] : successors_[context])
        if (selection.context_held[context][symbol])
          leaves.emplace_back(count, context * 256 + symbol);
    if (leaves.size() <= budget) return;
    std::size_t drop = leaves.size() - budget;
    std::nth_element(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                     leaves.end());
    for (std::size_t k = 0; k < drop; ++k)
      selection.context_held[leaves[k].second / 256][leaves[k].second % 256] = false;
  }

  // Keeps candidate as best when it is smaller; returns its first tree's lengths.
  Lengths consider(const Selection& candidate, Selection& best, std::uint64_t& best_total) const {
    Evaluation evaluation = evaluate(candidate);
    if (evaluation.total() < best_total) {
      best_total = evaluation.total();
      best = candidate;
    }
    return evaluation.first_lengths;
  }

  const SymbolCounts& counts_;
  const EncoderOptions& options_;
  // The bytes seen after each context, with their counts, in byte order.
  std::array<std::vector<Candidate>, 256> successors_;

  static std::vector<Candidate> present(const std::array<std::uint64_t, 256>& weights) {
    std::vector<Candidate> candidates;
    for (unsigned symbol = 0; symbol < 256; ++symbol)
      if (weights[symbol] != 0) candidates.push_back({weights[symbol], symbol});
    return candidates;
  }
};

}  // namespace

std::unique_ptr<EscapePlan> plan_escapes(const SymbolCounts& counts,
                                         const EncoderOptions& options) {
  Planner planner(counts, options);
  std::unique_ptr<Selection> chosen = planner.choose();
  Evaluation evaluation = planner.evaluate(*chosen, true);
  auto plan = std::make_unique<EscapePlan>();
  plan->context_held = chosen->context_held;
  plan->first_held = chosen->first_held;
  plan->context_lengths = std::move(evaluation.context_lengths);
  plan->context_leaves = evaluation.context_leaves;
  plan->first_lengths = evaluation.first_lengths;
  plan->tree_bits = evaluation.tree_bits;
  plan->text_bits = evaluation.text_bits;
  return plan;
}

}  // namespace huffman_encoder
