#include "huffman_encoder.h"

#include <algorithm>
#include <array>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace huffman_encoder {

namespace {

constexpr unsigned escape = 256;
constexpr unsigned symbol_count = 257;  // 256 bytes and the escape
constexpr unsigned password_type = 3;

// Bits in stream order, packed from bit 0 to bit 7 of each byte.
class BitWriter {
 public:
  // Bits go on after the bytes already in front (the header).
  explicit BitWriter(std::string front) : bytes_(std::move(front)) {}

  // Appends the low count bits of value (count <= 56), bit 0 first.
  void put_bits(std::uint64_t value, unsigned count) {
    pending_ |= (value & ((std::uint64_t{1} << count) - 1)) << pending_count_;
    pending_count_ += count;
    while (pending_count_ >= 8) {
      bytes_.push_back(static_cast<char>(pending_ & 0xff));
      pending_ >>= 8;
      pending_count_ -= 8;
    }
  }
  void put(unsigned bit) { put_bits(bit, 1); }
  void put_byte(unsigned value) { put_bits(value, 8); }
  // The bytes, the last one padded with zero bits.
  std::string take() {
    if (pending_count_ != 0) bytes_.push_back(static_cast<char>(pending_ & 0xff));
    pending_ = 0;
    pending_count_ = 0;
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::uint64_t pending_ = 0;   // bits not yet in a whole byte, next at bit 0
  unsigned pending_count_ = 0;  // 0..7 between calls
};

// A code: its bits in the order they are sent, 32 to a word from bit 0 up.
struct Code {
  std::vector<std::uint32_t> words;
  unsigned length = 0;
  void push(unsigned bit) {
    if (length % 32 == 0) words.push_back(0);
    if (bit) words.back() |= std::uint32_t{1} << (length % 32);
    ++length;
  }
};

// One Huffman tree over some of the 257 symbols.
class CodeTree {
 public:
  // Builds the tree from weights (index = symbol); symbols with included[s]
  // clear are left out; the escape is always in and always the leftmost leaf.
  CodeTree(const std::array<std::uint64_t, symbol_count>& weights,
           const std::array<bool, symbol_count>& included) {
    using Entry = std::tuple<std::uint64_t, unsigned, int>;  // weight, tie-break, node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    unsigned order = 0;
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
      if (symbol != escape && !included[symbol]) continue;
      nodes_.push_back({-1, -1, -1, symbol});
      queue.emplace(weights[symbol], order++, static_cast<int>(nodes_.size() - 1));
    }
    while (queue.size() > 1) {
      auto [weight_a, order_a, a] = queue.top();
      queue.pop();
      auto [weight_b, order_b, b] = queue.top();
      queue.pop();
      nodes_.push_back({a, b, -1, 0});
      int parent = static_cast<int>(nodes_.size() - 1);
      nodes_[a].parent = nodes_[b].parent = parent;
      queue.emplace(weight_a + weight_b, order++, parent);
    }
    root_ = std::get<2>(queue.top());
    // Swapping the children of a node keeps every code length: do it on the
    // escape's path so that the escape ends up leftmost.
    int escape_node = 0;
    for (int node = 0; node < static_cast<int>(nodes_.size()); ++node)
      if (nodes_[node].left < 0 && nodes_[node].symbol == escape) escape_node = node;
    for (int child = escape_node; nodes_[child].parent >= 0; child = nodes_[child].parent) {
      Node& parent = nodes_[nodes_[child].parent];
      if (parent.right == child) std::swap(parent.left, parent.right);
    }
    assign_codes();
  }

  // Appends the preorder serialisation: 0 for a node, 1 for a leaf, and 8
  // bits after every leaf but the first (the escape).
  void serialise(BitWriter& out) const {
    std::vector<int> stack{root_};
    while (!stack.empty()) {
      int node = stack.back();
      stack.pop_back();
      if (nodes_[node].left >= 0) {
        out.put(0);
        stack.push_back(nodes_[node].right);
        stack.push_back(nodes_[node].left);
      } else {
        out.put(1);
        if (nodes_[node].symbol != escape) out.put_byte(nodes_[node].symbol);
      }
    }
  }

  // Appends the code of symbol, which the tree holds.
  void put_code(BitWriter& out, unsigned symbol) const {
    const Code& code = codes_[symbol];
    for (unsigned done = 0; done < code.length; done += 32)
      out.put_bits(code.words[done / 32], std::min(32u, code.length - done));
  }

 private:
  struct Node {
    int left, right, parent;
    unsigned symbol;  // leaves only
  };

  void assign_codes() {
    std::vector<std::pair<int, Code>> stack{{root_, {}}};
    while (!stack.empty()) {
      auto [node, path] = std::move(stack.back());
      stack.pop_back();
      if (nodes_[node].left < 0) {
        codes_[nodes_[node].symbol] = path;
        continue;
      }
      Code right = path;
      right.push(1);
      path.push(0);
      stack.emplace_back(nodes_[node].right, std::move(right));
      stack.emplace_back(nodes_[node].left, std::move(path));
    }
  }

  std::vector<Node> nodes_;
  int root_ = 0;
  std::array<Code, symbol_count> codes_{};
};

using Weights = std::array<std::uint64_t, symbol_count>;
using Members = std::array<bool, symbol_count>;

// The count most frequent symbols among 0..255 with a non-zero weight; ties
// go to the smaller byte value.
std::vector<unsigned> most_frequent(const Weights& weights, unsigned count) {
  std::vector<unsigned> symbols;
  for (unsigned symbol = 0; symbol < 256; ++symbol)
    if (weights[symbol] != 0) symbols.push_back(symbol);
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](unsigned a, unsigned b) { return weights[a] > weights[b]; });
  if (symbols.size() > count) symbols.resize(count);
  return symbols;
}

}  // namespace

std::string encode(std::string_view text, const EncoderOptions& options) {
  if (text.empty()) throw std::invalid_argument("an empty text cannot be coded");
  if (text.size() > (std::uint64_t{1} << 32))
    throw std::invalid_argument("a text of more than 2^32 bytes cannot be coded");
  if (!options.password && options.type_byte == password_type)
    throw std::invalid_argument("type byte 3 needs a password");
  if (options.max_nodes < 256) throw std::invalid_argument("the node limit is below 256");
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());

  // Successor counts of each context.
  std::vector<Weights> successors(256, Weights{});
  for (std::size_t i = 1; i < text.size(); ++i) ++successors[bytes[i - 1]][bytes[i]];

  // Context trees: each context's most frequent successors, then the least
  // frequent of all those pairs dropped until the trees fit the store with
  // room for a full first tree. A tree with s bytes has s internal nodes.
  std::vector<Members> in_context(256, Members{});
  std::vector<std::tuple<std::uint64_t, unsigned, unsigned>> pairs;  // weight, context, byte
  for (unsigned context = 0; context < 256; ++context)
    for (unsigned symbol : most_frequent(successors[context], options.context_symbols))
      pairs.emplace_back(successors[context][symbol], context, symbol);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  if (pairs.size() > options.max_nodes - 256) pairs.resize(options.max_nodes - 256);
  for (const auto& [weight, context, symbol] : pairs) in_context[context][symbol] = true;

  // The first tree codes the first byte and every byte its context escapes.
  Weights first_weights{};
  ++first_weights[bytes[0]];
  std::vector<Weights> context_weights(256, Weights{});
  for (unsigned context = 0; context < 256; ++context) {
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
      std::uint64_t weight = successors[context][symbol];
      if (in_context[context][symbol])
        context_weights[context][symbol] = weight;
      else {
        context_weights[context][escape] += weight;
        first_weights[symbol] += weight;
      }
    }
  }
  Members in_first{};
  for (unsigned symbol : most_frequent(first_weights, options.first_symbols))
    in_first[symbol] = true;
  for (unsigned symbol = 0; symbol < 256; ++symbol)
    if (!in_first[symbol]) first_weights[escape] += first_weights[symbol];

  CodeTree first_tree(first_weights, in_first);
  std::vector<CodeTree> context_trees;
  context_trees.reserve(256);
  for (unsigned context = 0; context < 256; ++context)
    context_trees.emplace_back(context_weights[context], in_context[context]);

  std::string header;
  header.push_back(static_cast<char>(options.password ? password_type : options.type_byte));
  auto count = static_cast<std::uint32_t>(text.size());  // 2^32 is sent as 0
  for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(count >> shift));
  if (options.password) {
    // Each character with its bits reversed, then a zero byte.
    for (unsigned char character : *options.password) {
      unsigned reversed = 0;
      for (int bit = 0; bit < 8; ++bit) reversed |= ((character >> bit) & 1u) << (7 - bit);
      header.push_back(static_cast<char>(reversed));
    }
    header.push_back('\0');
  }

  BitWriter out(std::move(header));
  first_tree.serialise(out);
  for (const CodeTree& tree : context_trees) tree.serialise(out);

  // Codes the byte at the first-tree level: its code, or the escape and 8 bits.
  auto put_from_first = [&](unsigned symbol) {
    if (in_first[symbol]) {
      first_tree.put_code(out, symbol);
    } else {
      first_tree.put_code(out, escape);
      out.put_byte(symbol);
    }
  };
  put_from_first(bytes[0]);
  for (std::size_t i = 1; i < text.size(); ++i) {
    const CodeTree& tree = context_trees[bytes[i - 1]];
    unsigned symbol = bytes[i];
    if (in_context[bytes[i - 1]][symbol]) {
      tree.put_code(out, symbol);
    } else {
      tree.put_code(out, escape);
      put_from_first(symbol);
    }
  }
  return out.take();
}

std::string file_bytes(std::string_view stream) {
  std::string file;
  file.reserve(stream.size() + stream.size() / 128);
  for (char byte : stream) {
    if (byte == '\n') file.push_back('\r');
    file.push_back(byte);
  }
  return file;
}

}  // namespace huffman_encoder
