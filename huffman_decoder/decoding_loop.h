#pragma once
// The decoding loop: the coded text after the trees, order-1 with escapes.
//
// Format: each byte is coded with the context tree of the byte before it (the
// first byte with the first tree). A byte missing from the context tree is
// the context tree's escape code followed by the byte's code in the first
// tree; a byte missing from the first tree too is the first tree's escape
// code followed by the byte in 8 bits, least significant first.

#include <cstdint>

#include "tolvex_state.h"

namespace tolvex {

// The symbol (0..256) that the next bits select in the tree whose root value
// is root; a root of 256 or less is the symbol itself and reads no bit.
std::uint16_t decode_symbol(TolvexState& state, std::uint16_t root);

// Decodes bytes into state.decoded until state.output_count is used up (a
// count of 0 stands for 2^32), and returns without reading further. The end of
// input while a bit is needed ends the program with error 4.
void decode_text(TolvexState& state);

}  // namespace tolvex
