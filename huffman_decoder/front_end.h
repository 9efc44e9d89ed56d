#pragma once
// The front end of tolvex: command line, streams, header and password check.
//
// Format of the compressed file as the decoder sees it (after CR LF -> LF):
//   offset 0      type byte: 3 means a password field follows the count
//   offset 1      output count, 4 bytes, most significant first
//   offset 5      password field (type 3 only): each password character with
//                 its 8 bits reversed, then one zero byte
//   then          the bit stream: 257 code trees and the coded text

#include <cstdint>

#include "tolvex_state.h"

namespace tolvex {

// The type byte that announces a password field.
constexpr int password_type = 3;
// The type byte taken when the input is empty.
constexpr int missing_type = 255;

// The byte whose bit 7 - k is bit k of byte.
constexpr unsigned reverse_bits(unsigned byte) {
  unsigned reversed = 0;
  for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1u) << (7 - bit);
  return reversed;
}

// Takes the arguments apart and opens the streams: the usage line for four or
// more arguments (nothing opened); the output (argument 2, created when
// missing, an existing file emptied only at the first decoded bytes written,
// or standard output) before the input (argument 1, or standard input);
// error 6 or 5 when one cannot be opened, error 9 (nothing emptied) when both
// name the same existing file, error 8 when the output is a standard output
// that was closed at start. A password (argument 3) is copied into the state
// and its characters in argv are overwritten with zeros.
void open_streams(TolvexState& state, int argc, char** argv);

// Reads the type byte and the output count (all ones when the input ends
// within the count) and, for type 3, checks the password field: error 1
// without a password, 3 when the field is cut short, 2 on the first byte that
// differs. Leaves the input at the first byte of the bit stream.
void read_header(TolvexState& state);

}  // namespace tolvex
