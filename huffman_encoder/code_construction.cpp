#include "code_construction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace huffman_encoder {

namespace {

using Weights = std::array<std::uint64_t, symbol_count>;
using Held = std::array<bool, symbol_count>;
using Lengths = std::array<std::uint8_t, symbol_count>;

// Huffman code lengths, none over max_code_length, of leaves (weight,
// symbol), which it sorts and may scale down.
Lengths lengths_of_leaves(std::vector<std::pair<std::uint64_t, unsigned>>& leaves);

// Tree bits of a tree with k byte leaves: k internal nodes and k + 1 leaves,
// one bit each, and 8 bits for each byte leaf.
constexpr std::uint64_t tree_bits_for(std::uint64_t byte_leaves) { return 10 * byte_leaves + 1; }

// Huffman code lengths of weights sorted ascending (two queues: the leaves in
// order and the merged nodes, which come out in ascending order too).
// depth[k] receives the length of the k-th weight.
void huffman_depths(const std::vector<std::uint64_t>& ascending, std::vector<unsigned>& depth) {
  std::size_t n = ascending.size();
  depth.assign(n, 0);
  if (n < 2) return;
  std::array<std::uint64_t, symbol_count> merged;
  std::array<std::size_t, 2 * symbol_count> parent;  // leaves 0..n-1, merged nodes n..2n-2
  std::size_t leaf = 0, next_merged = 0;
  auto take = [&](std::size_t made) -> std::pair<std::uint64_t, std::size_t> {
    if (leaf < n && (next_merged >= made || ascending[leaf] <= merged[next_merged])) {
      std::size_t taken = leaf++;
      return {ascending[taken], taken};
    }
    std::size_t taken = next_merged++;
    return {merged[taken], n + taken};
  };
  for (std::size_t made = 0; made < n - 1; ++made) {
    auto [weight_a, a] = take(made);
    auto [weight_b, b] = take(made);
    merged[made] = weight_a + weight_b;
    parent[a] = parent[b] = n + made;
  }
  std::array<unsigned, symbol_count> node_depth;
  node_depth[n - 2] = 0;  // the root, the last merged node
  for (std::size_t m = n - 1; m-- > 0;)
    if (m != n - 2) node_depth[m] = node_depth[parent[n + m] - n] + 1;
  for (std::size_t k = 0; k < n; ++k) depth[k] = node_depth[parent[k] - n] + 1;
}

// The bits of a Huffman code over weights sorted ascending: the sum of the
// merged weights.
std::uint64_t huffman_cost(const std::vector<std::uint64_t>& ascending) {
  std::size_t n = ascending.size();
  if (n < 2) return 0;
  std::array<std::uint64_t, symbol_count> merged;
  std::size_t leaf = 0, next_merged = 0;
  std::uint64_t cost = 0;
  auto take = [&](std::size_t made) {
    if (leaf < n && (next_merged >= made || ascending[leaf] <= merged[next_merged]))
      return ascending[leaf++];
    return merged[next_merged++];
  };
  for (std::size_t made = 0; made < n - 1; ++made) {
    std::uint64_t weight = take(made);
    weight += take(made);
    merged[made] = weight;
    cost += weight;
  }
  return cost;
}

// A candidate leaf of one tree: a byte and its count there.
struct Candidate {
  std::uint64_t count;
  unsigned symbol;
};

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

  std::vector<std::uint64_t> ascending;
  auto bits_holding = [&](std::size_t k) {
    if (k == 0) return escaped_after[0] + static_cast<double>(tree_bits_for(0));
    ascending.clear();
    bool escape_placed = false;
    for (std::size_t i = k; i-- > 0;) {
      if (!escape_placed && rest_after[k] <= candidates[i].count) {
        ascending.push_back(rest_after[k]);
        escape_placed = true;
      }
      ascending.push_back(candidates[i].count);
    }
    if (!escape_placed) ascending.push_back(rest_after[k]);
    return static_cast<double>(huffman_cost(ascending)) + static_cast<double>(tree_bits_for(k)) +
           escaped_after[k];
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

// A tree's codes and the first part of a pair's code.
PairCode code_of(const CodeTree& tree, unsigned symbol) {
  return tree.codes[symbol] | (std::uint64_t{tree.lengths[symbol]} << 56);
}

// Two codes one after the other.
PairCode join(PairCode first, PairCode second) {
  unsigned length = pair_code_length(first);
  return (pair_code_bits(first) | (pair_code_bits(second) << length)) |
         (std::uint64_t{length + pair_code_length(second)} << 56);
}

}  // namespace

std::array<std::uint8_t, symbol_count> code_lengths(
    const std::array<std::uint64_t, symbol_count>& weights,
    const std::array<bool, symbol_count>& held) {
  std::vector<std::pair<std::uint64_t, unsigned>> leaves;  // weight, symbol
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
    if (held[symbol] || symbol == escape_symbol) leaves.emplace_back(weights[symbol], symbol);
  return lengths_of_leaves(leaves);
}

namespace {

Lengths lengths_of_leaves(std::vector<std::pair<std::uint64_t, unsigned>>& leaves) {
  Lengths lengths{};
  if (leaves.size() < 2) return lengths;  // the escape alone: a code of no bits
  std::sort(leaves.begin(), leaves.end());
  std::vector<std::uint64_t> ascending(leaves.size());
  std::vector<unsigned> depth;
  for (;;) {
    for (std::size_t k = 0; k < leaves.size(); ++k) ascending[k] = leaves[k].first;
    huffman_depths(ascending, depth);
    if (*std::max_element(depth.begin(), depth.end()) <= max_code_length) break;
    // Too deep: halve the weights (a weight stays above zero if it was) and
    // build again; the order of the weights does not change.
    for (auto& leaf : leaves) leaf.first = (leaf.first + 1) / 2;
  }
  for (std::size_t k = 0; k < leaves.size(); ++k)
    lengths[leaves[k].second] = static_cast<std::uint8_t>(depth[k]);
  return lengths;
}

}  // namespace

CodeTree shape_tree(const std::array<std::uint8_t, symbol_count>& lengths,
                    const std::array<bool, symbol_count>& held) {
  CodeTree tree;
  tree.held = held;
  tree.held[escape_symbol] = true;
  std::vector<unsigned> symbols;
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
    if (tree.held[symbol]) symbols.push_back(symbol);
  if (symbols.size() == 1) {
    tree.nodes.push_back({static_cast<int>(escape_symbol)});
    return tree;
  }
  // Canonical codes (most significant bit first) put into a trie.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
  constexpr int unset = INT_MIN;
  std::vector<std::array<int, 2>> trie{{unset, unset}};  // child >= 0: node; < 0: leaf -1 - symbol
  std::uint32_t code = 0;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    unsigned length = lengths[symbols[k]];
    if (k > 0) code = (code + 1) << (length - lengths[symbols[k - 1]]);
    int node = 0;
    for (unsigned depth = 0; depth < length; ++depth) {
      unsigned bit = (code >> (length - 1 - depth)) & 1u;
      if (depth + 1 == length) {
        trie[node][bit] = -1 - static_cast<int>(symbols[k]);
      } else {
        if (trie[node][bit] == unset) {
          trie[node][bit] = static_cast<int>(trie.size());
          trie.push_back({unset, unset});
        }
        node = trie[node][bit];
      }
    }
  }
  // Swapping the children of a node keeps every length: done on the
  // escape's path, it makes the escape the leftmost leaf.
  const int escape_leaf = -1 - static_cast<int>(escape_symbol);
  std::vector<int> path;  // the escape's nodes from the root
  std::vector<int> stack{0};
  std::vector<int> parent(trie.size(), -1);
  int escape_parent = -1;
  while (!stack.empty()) {
    int node = stack.back();
    stack.pop_back();
    for (int child : trie[node]) {
      if (child == escape_leaf) escape_parent = node;
      if (child >= 0) {
        parent[static_cast<std::size_t>(child)] = node;
        stack.push_back(child);
      }
    }
  }
  for (int child = escape_leaf, node = escape_parent; node >= 0;
       child = node, node = parent[static_cast<std::size_t>(node)])
    if (trie[node][1] == child) std::swap(trie[node][0], trie[node][1]);

  // Preorder, with the codes in sending order (first bit at bit 0).
  struct Visit {
    int trie_child;
    std::uint32_t bits;
    unsigned length;
    int parent_index;
    bool right;
  };
  std::vector<Visit> visits{{0, 0, 0, -1, false}};
  while (!visits.empty()) {
    Visit visit = visits.back();
    visits.pop_back();
    int index = static_cast<int>(tree.nodes.size());
    if (visit.parent_index >= 0) {
      auto& parent_node = tree.nodes[static_cast<std::size_t>(visit.parent_index)];
      (visit.right ? parent_node.right : parent_node.left) = index;
    }
    if (visit.trie_child < 0) {
      auto symbol = static_cast<unsigned>(-1 - visit.trie_child);
      tree.nodes.push_back({static_cast<int>(symbol)});
      tree.codes[symbol] = visit.bits;
      tree.lengths[symbol] = static_cast<std::uint8_t>(visit.length);
      continue;
    }
    tree.nodes.push_back({-1});
    const auto& children = trie[static_cast<std::size_t>(visit.trie_child)];
    visits.push_back({children[1], visit.bits | (std::uint32_t{1} << visit.length),
                      visit.length + 1, index, true});
    visits.push_back({children[0], visit.bits, visit.length + 1, index, false});
  }
  return tree;
}

CodePlan build_code_plan(const SymbolCounts& counts, const EncoderOptions& options) {
  if (counts.length == 0) throw std::invalid_argument("an empty text cannot be coded");
  if (options.max_nodes < 256 || options.max_nodes > 65000)
    throw std::invalid_argument("the node limit is outside 256..65000");
  Planner planner(counts, options);
  std::unique_ptr<Selection> chosen = planner.choose();
  const Selection& selection = *chosen;
  Evaluation evaluation = planner.evaluate(selection, true);

  CodePlan plan;
  plan.first_tree = shape_tree(evaluation.first_lengths, selection.first_held);
  plan.context_trees.reserve(256);
  const CodeTree escape_alone = shape_tree(Lengths{}, Held{});
  for (unsigned context = 0; context < 256; ++context)
    plan.context_trees.push_back(
        evaluation.context_leaves[context] == 0
            ? escape_alone
            : shape_tree(evaluation.context_lengths[context], selection.context_held[context]));
  plan.tree_bits = evaluation.tree_bits;
  plan.text_bits = evaluation.text_bits;

  const CodeTree& first = plan.first_tree;
  for (unsigned symbol = 0; symbol < 256; ++symbol)
    plan.first_codes[symbol] =
        first.held[symbol] ? code_of(first, symbol)
                           : join(code_of(first, escape_symbol), symbol | (PairCode{8} << 56));
  std::size_t rows = 1;
  for (unsigned leaves : evaluation.context_leaves) rows += leaves != 0;
  plan.code_rows.reserve(rows * 256);
  plan.code_rows.assign(plan.first_codes.begin(), plan.first_codes.end());
  for (unsigned context = 0; context < 256; ++context) {
    const CodeTree& tree = plan.context_trees[context];
    if (tree.nodes.size() == 1) continue;  // the escape alone: row 0
    plan.row_offset[context] = static_cast<std::uint32_t>(plan.code_rows.size());
    PairCode escape = code_of(tree, escape_symbol);
    for (unsigned symbol = 0; symbol < 256; ++symbol)
      plan.code_rows.push_back(tree.held[symbol] ? code_of(tree, symbol)
                                                 : join(escape, plan.first_codes[symbol]));
  }
  return plan;
}

double order1_bound_bits(const SymbolCounts& counts) {
  double bits = 0;
  for (unsigned context = 0; context < 256; ++context) {
    std::uint64_t total = 0;
    for (unsigned symbol = 0; symbol < 256; ++symbol) total += counts.pairs[context * 256 + symbol];
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
      std::uint32_t count = counts.pairs[context * 256 + symbol];
      if (count != 0)
        bits += static_cast<double>(count) * std::log2(static_cast<double>(total) / count);
    }
  }
  return bits;
}

}  // namespace huffman_encoder
