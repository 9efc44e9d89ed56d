#include "code_lengths.h"

#include <algorithm>
#include <cstddef>

namespace huffman_encoder {

namespace {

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

}  // namespace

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

std::array<std::uint8_t, symbol_count> code_lengths(
    const std::array<std::uint64_t, symbol_count>& weights,
    const std::array<bool, symbol_count>& held) {
  std::vector<std::pair<std::uint64_t, unsigned>> leaves;  // weight, symbol
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
    if (held[symbol] || symbol == escape_symbol) leaves.emplace_back(weights[symbol], symbol);
  return lengths_of_leaves(leaves);
}

}  // namespace huffman_encoder
