#pragma once
// The process-wide state of tolvex, in one place so that a test can make a
// fresh one for every run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bit_reader.h"
#include "decoded_output.h"
#include "error_messages.h"
#include "node_store.h"
#include "text_reader.h"
#include "text_writer.h"
#include "tree_walk.h"

namespace tolvex {

struct TolvexState {
  std::unique_ptr<text_streams::TextReader> input_stream;   // the compressed file
  std::unique_ptr<text_streams::TextWriter> output_stream;  // the decoded text
  // output_stream's name in messages: an argument, or a literal, so that
  // making the state allocates nothing.
  std::string_view output_name = huffman_errors::standard_output_name;
  std::optional<std::string> password;  // argument 3, or none
  std::uint32_t output_count = 0;       // decoded bytes still to write; 0 stands for 2^32
  BitReader bits;                       // the bit stream, over input_stream
  DecodedOutput decoded;                // decoded bytes not yet handed to output_stream
  NodeStore node_store;                 // internal nodes of all 257 trees
  std::uint16_t first_root = 0;         // root value of the first tree
  std::array<std::uint16_t, 256> context_roots{};  // root value of the tree after each byte
  std::uint16_t node_counter = first_node_number;  // next node number; runs on across trees
  bool escape_seen = false;       // the tree being read has had its first (escape) leaf
  unsigned decoding_threads = 1;  // threads that may decode parts of one block at once
};

// The trees of state as the tree walk sees them.
inline Trees trees_of(const TolvexState& state) {
  return {state.node_store.left_children.get(), state.node_store.right_children.get(),
          state.first_root, state.context_roots.data()};
}

}  // namespace tolvex
