#pragma once
// A plain reference decoder of compressed files, written from the format
// alone: one bit at a time, trees as child pairs, no tables. The fuzz targets
// hold tolvex and tolvpack against it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace reference_decoder {

constexpr int first_node = 257;
constexpr int escape = 256;
constexpr std::size_t store_capacity = 65000;

struct ModelResult {
  int status = 0;
  std::string message;  // standard error, before the CR LF expansion
  std::string output;   // decoded bytes, before the CR LF expansion
};

// The compressed file as the decoder reads it: CR LF arrives as LF; byte 26
// is data (the file is binary).
inline std::string model_input(std::string_view raw) { return fuzz::without_crlf(raw); }

struct EndOfInput {};
struct Overflow {};

class ModelBits {
 public:
  explicit ModelBits(const std::string& bytes, std::size_t start) : bytes_(bytes), byte_(start) {}
  int bit() {
    if (bit_ == 8) {
      ++byte_;
      bit_ = 0;
    }
    if (byte_ >= bytes_.size()) throw EndOfInput{};
    return (static_cast<unsigned char>(bytes_[byte_]) >> bit_++) & 1;
  }
  int byte() {
    int value = 0;
    for (int k = 0; k < 8; ++k) value |= bit() << k;
    return value;
  }

 private:
  const std::string& bytes_;
  std::size_t byte_;
  int bit_ = 0;
};

struct ModelTrees {
  std::vector<std::array<int, 2>> nodes;  // children of node 257 + index
  int first_root = 0;
  std::array<int, 256> context_roots{};
};

// One preorder tree. An explicit stack of the slots still to fill (right
// child pushed before left) keeps deep trees off the call stack.
inline int read_model_tree(ModelBits& bits, ModelTrees& trees) {
  struct Slot {
    int node;  // index into trees.nodes, or -1 for the root
    int side;  // 0 left, 1 right
  };
  int root = -1;
  std::vector<Slot> slots{{-1, 0}};
  bool escape_seen = false;
  while (!slots.empty()) {
    Slot slot = slots.back();
    slots.pop_back();
    int value;
    if (bits.bit() == 0) {
      if (trees.nodes.size() >= store_capacity) throw Overflow{};
      int index = static_cast<int>(trees.nodes.size());
      trees.nodes.push_back({-1, -1});
      value = first_node + index;
      slots.push_back({index, 1});
      slots.push_back({index, 0});
    } else if (!escape_seen) {
      value = escape;
      escape_seen = true;
    } else {
      value = bits.byte();
    }
    if (slot.node < 0)
      root = value;
    else
      trees.nodes[static_cast<std::size_t>(slot.node)][static_cast<std::size_t>(slot.side)] = value;
  }
  return root;
}

inline int model_symbol(ModelBits& bits, const ModelTrees& trees, int value) {
  while (value > escape)
    value = trees.nodes[static_cast<std::size_t>(value - first_node)][bits.bit()];
  return value;
}

inline ModelResult model_run(std::string_view raw, const char* password) {
  ModelResult result;
  auto fail = [&](int code, const char* format) {
    char text[128];
    std::snprintf(text, sizeof text, format, code);
    result.status = 256 - code;
    result.message = text;
    return result;
  };
  const std::string bytes = model_input(raw);
  std::size_t at = 0;
  int type = at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 255;
  std::uint32_t count = 0;
  for (int k = 0; k < 4; ++k) {
    if (at >= bytes.size()) {
      count = 0xffffffffu;
      break;
    }
    count = (count << 8) | static_cast<unsigned char>(bytes[at++]);
  }
  if (type == 3) {
    if (password == nullptr) return fail(1, "This file requires a password (Error %d)\n");
    for (std::size_t i = 0;; ++i) {
      if (at >= bytes.size())
        return fail(3, "Encountered EOF while checking password (Error %d)\n");
      unsigned stored = static_cast<unsigned char>(bytes[at++]);
      unsigned reversed = 0;
      for (int k = 0; k < 8; ++k)
        if (stored & (1u << k)) reversed |= 1u << (7 - k);
      if (reversed != static_cast<unsigned char>(password[i]))
        return fail(2, "Invalid password (Error %d)\n");
      if (password[i] == '\0') break;
    }
  }
  ModelBits bits(bytes, at);
  ModelTrees trees;
  try {
    trees.first_root = read_model_tree(bits, trees);
    for (int& root : trees.context_roots) root = read_model_tree(bits, trees);
    int symbol = model_symbol(bits, trees, trees.first_root);
    if (symbol == escape) symbol = bits.byte();
    for (;;) {
      result.output.push_back(static_cast<char>(symbol));
      if (--count == 0) break;
      symbol = model_symbol(bits, trees, trees.context_roots[static_cast<std::size_t>(symbol)]);
      if (symbol == escape) {
        symbol = model_symbol(bits, trees, trees.first_root);
        if (symbol == escape) symbol = bits.byte();
      }
    }
  } catch (const EndOfInput&) {
    std::string decoded = result.output;
    fail(4, "Encountered EOF unexpectedly (Error %d)\n");
    result.output = decoded;
  } catch (const Overflow&) {
    fail(7, "Code trees exceed the node store (Error %d)\n");
  }
  return result;
}

}  // namespace reference_decoder
