#pragma once
// What the round trips of tolvex and the checks of the encoder's bytes share:
// shapes forced through the encoder's library, and prose in CR LF lines.

#include <cstddef>
#include <string>

#include "huffman_encoder.h"
#include "test_texts.h"

namespace tolvex_test {

// Generated English-like prose in CR LF lines.
inline std::string english_prose(std::size_t size) {
  return test_support::with_crlf(test_support::english_text(size, 7));
}

// Every byte seen gets a leaf, up to first_symbols in the first tree and
// context_symbols in each context tree, within max_nodes.
inline huffman_encoder::EncoderOptions shape(unsigned first_symbols, unsigned context_symbols,
                                             std::size_t max_nodes = 65000,
                                             unsigned type_byte = 0) {
  huffman_encoder::EncoderOptions options;
  options.choice = huffman_encoder::EscapeChoice::every_seen;
  options.first_symbols = first_symbols;
  options.context_symbols = context_symbols;
  options.max_nodes = max_nodes;
  options.type_byte = type_byte;
  return options;
}

}  // namespace tolvex_test
