#pragma once
// The texts that the round trips of tolvpack and tolvex both run, in one
// table: each a file that tolvpack compresses (with the password, where a row
// has one) and tolvex expands back to its DOS form.

#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RoundTripText {
  std::string name;
  std::string file;                     // the bytes of the file compressed
  std::optional<std::string> password;  // the third argument of both programs
};

// Every byte value, in runs of one, two and three, the second round backwards.
std::string every_byte_value();

// Counts in Fibonacci proportion after one context: an unlimited Huffman
// code would give the rarest byte a code of 30 bits and more.
std::string fibonacci_skew();

// Files that cover the coder's shapes: one byte, every byte value, runs,
// prose, bytes without structure, every kind of line end and byte 26, a last
// CR, counts that strain the code-length limit, input across the readers'
// blocks; and passwords, one stored as line ends and an empty one.
std::vector<RoundTripText> round_trip_texts();

}  // namespace test_support
