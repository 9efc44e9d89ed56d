#pragma once
// Texts for the tolvpack tests, and what the tools make of them, computed here
// from the file format's rules rather than by the code under test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "round_trip_texts.h"
#include "test_texts.h"

namespace tolvpack_test {

using test_support::random_bytes;

// The text as tolvpack reads a file: CR LF as LF, every other byte as it is.
inline std::string as_read(const std::string& file) { return test_support::without_crlf(file); }

// What tolvex writes for that text: every LF as CR LF.
inline std::string dos_form(const std::string& text) { return test_support::with_crlf(text); }

// Generated prose in CR LF lines.
inline std::string english_text(std::size_t size, unsigned seed = 7) {
  return test_support::with_crlf(test_support::english_text(size, seed));
}

// The same prose with one byte in about 150 replaced by a random letter or sign.
inline std::string noisy_english_text(std::size_t size, unsigned seed) {
  static const char signs[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;:!?'()-";
  std::string text = english_text(size, seed);
  std::mt19937 random(seed + 100);
  for (char& byte : text)
    if (byte != '\r' && byte != '\n' && random() % 150 == 0)
      byte = signs[random() % (sizeof signs - 1)];
  return text;
}

// The order-1 bound of a text in bytes, the sum over contexts of the
// empirical entropy of the next byte given the previous one, with the floor
// of any prefix code: every byte after the first costs one bit at least (a
// Huffman code cannot spend less on a byte its context always predicts).
inline double order1_floor_bytes(const std::string& text) {
  std::vector<std::uint64_t> pairs(65536, 0), contexts(256, 0);
  for (std::size_t k = 1; k < text.size(); ++k) {
    unsigned previous = static_cast<unsigned char>(text[k - 1]);
    ++pairs[previous * 256 + static_cast<unsigned char>(text[k])];
    ++contexts[previous];
  }
  double bits = 0;
  for (unsigned pair = 0; pair < 65536; ++pair)
    if (pairs[pair] != 0)
      bits += static_cast<double>(pairs[pair]) *
              std::max(1.0, std::log2(static_cast<double>(contexts[pair / 256]) /
                                      static_cast<double>(pairs[pair])));
  return bits / 8;
}

using test_support::every_byte_value;
using test_support::fibonacci_skew;

// A file of the round-trip corpora.
struct NamedFile {
  std::string name;
  std::string bytes;
};

// The files of the round trips that both programs' tests run, without the
// passwords.
inline std::vector<NamedFile> round_trip_files() {
  std::vector<NamedFile> files;
  for (test_support::RoundTripText& row : test_support::round_trip_texts())
    if (!row.password) files.push_back({std::move(row.name), std::move(row.file)});
  return files;
}

}  // namespace tolvpack_test
