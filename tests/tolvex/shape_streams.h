#pragma once
// Compressed streams of the shapes that are hardest for the table decoder,
// built tree by tree: codes of one length at an odd bit offset, codes longer
// than a table's window, every byte a literal, and deep escape chains. Each
// returns the stream as the decoder reads it (header, trees, coded text)
// together with the text it decodes to; file_bytes() gives the file.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "stream_builder.h"

namespace tolvex_test {

struct ShapeStream {
  std::string stream;  // header, trees and coded text
  std::string text;    // what it decodes to
};

enum class Shape {
  complete_tree,  // a first tree of 2^depth leaves, every code depth bits; contexts escape alone
  literals,       // every tree the escape alone: 8 literal bits a byte
  deep_escapes,   // equal comb-shaped context trees and first tree: mostly escape, escape, literal
};

// About text_size bytes of text in the given shape; depth is the complete
// tree's depth, or the context trees' escape depth for deep_escapes (whose
// first tree's escape lies 3 deeper).
inline ShapeStream shape_stream(Shape shape, std::size_t text_size, unsigned depth, unsigned seed) {
  std::mt19937_64 random(seed);
  BitStream bits;
  ShapeStream result;
  auto add_bits_msb_first = [&](std::uint64_t value, unsigned count) {
    for (unsigned k = count; k-- != 0;) bits.bits((value >> k) & 1 ? "1" : "0");
  };
  switch (shape) {
    case Shape::complete_tree: {
      // Preorder: an internal node before its two halves; leaf i (from the
      // left, after the escape) holds byte (i - 1) mod 256, its code the
      // depth bits of i, most significant first.
      const std::uint64_t leaves = std::uint64_t{1} << depth;
      std::uint64_t leaf = 0;
      std::string tree;
      auto emit = [&](auto&& self, unsigned level) -> void {
        if (level == depth) {
          if (leaf++ == 0)
            bits.bits("1");
          else
            bits.bits("1").byte(static_cast<unsigned>((leaf - 2) % 256));
          return;
        }
        bits.bits("0");
        self(self, level + 1);
        self(self, level + 1);
      };
      emit(emit, 0);
      escape_only_context_trees(bits);
      while (result.text.size() < text_size) {
        const std::uint64_t chosen = 1 + random() % (leaves - 1);
        add_bits_msb_first(chosen, depth);
        result.text.push_back(static_cast<char>((chosen - 1) % 256));
      }
      break;
    }
    case Shape::literals:
      bits.repeat("1", 257);
      while (result.text.size() < text_size) {
        const auto byte = static_cast<unsigned>(random() % 256);
        bits.byte(byte);
        result.text.push_back(static_cast<char>(byte));
      }
      break;
    case Shape::deep_escapes: {
      // A comb: levels internal nodes down the left, the escape at the
      // bottom, byte k the right child at level k (code: k zeros, then 1).
      auto comb = [&](unsigned levels) {
        bits.repeat("0", levels).bits("1");
        for (unsigned k = levels; k-- != 0;) bits.bits("1").byte('a' + k);
      };
      const unsigned first_depth = depth + 3;
      comb(first_depth);
      for (unsigned context = 0; context < 256; ++context) comb(depth);
      while (result.text.size() < text_size) {
        // The context tree's escape (the first byte has no context).
        if (!result.text.empty()) bits.repeat("0", depth);
        if (random() % 8 == 0) {
          const auto k = static_cast<unsigned>(random() % first_depth);
          bits.repeat("0", k).bits("1");
          result.text.push_back(static_cast<char>('a' + k));
        } else {
          const auto byte = static_cast<unsigned>(random() % 256);
          bits.repeat("0", first_depth).byte(byte);
          result.text.push_back(static_cast<char>(byte));
        }
      }
      break;
    }
  }
  result.stream = header(0, static_cast<std::uint32_t>(result.text.size())) + bits.bytes();
  return result;
}

}  // namespace tolvex_test
