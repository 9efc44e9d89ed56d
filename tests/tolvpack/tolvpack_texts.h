#pragma once
// Texts for the tolvpack tests, and what the tools make of them, computed here
// from the file format's rules rather than by the code under test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

inline std::string every_byte_value() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int value = 0; value < 256; ++value)
      bytes.append(static_cast<std::size_t>(round + 1),
                   static_cast<char>(round == 1 ? 255 - value : value));
  return bytes;
}

// Counts in Fibonacci proportion after one context: an unlimited Huffman
// code would give the rarest byte a code of 30 bits and more.
inline std::string fibonacci_skew() {
  std::string text;
  std::uint64_t a = 1, b = 1;
  for (int symbol = 0; symbol < 32; ++symbol) {
    for (std::uint64_t k = 0; k < a; ++k) {
      text.push_back('a');
      text.push_back(static_cast<char>('A' + symbol));
    }
    std::uint64_t next = a + b;
    a = b;
    b = next;
    if (text.size() > 6000000) break;
  }
  return text;
}

// A file of the round-trip corpora.
struct NamedFile {
  std::string name;
  std::string bytes;
};

// Files that cover the coder's shapes: one byte, every byte value, runs,
// prose, bytes without structure, every kind of line end and byte 26, a
// last CR, and counts that strain the code-length limit.
inline std::vector<NamedFile> round_trip_files() {
  return {
      {"one_byte", "x"},
      {"one_crlf", "\r\n"},
      {"every_byte_value", every_byte_value()},
      {"long_run_of_one_byte", std::string(3000000, 'a')},
      {"runs_and_blank_lines",
       [] {
         std::string text;
         for (int k = 0; k < 300; ++k)
           text += std::string(1000 + k, ' ') + "x" + std::string(k % 7, '\n');
         return text;
       }()},
      {"english", english_text(600000)},
      {"random_bytes", random_bytes(300000, 11)},
      // CR LF pairs across the reader's 256 KiB blocks, lone CRs, CR CR LF, byte 26 as data.
      {"line_ends_and_byte_26",
       [] {
         std::string text;
         for (int k = 0; text.size() < 700000; ++k)
           text += std::string(static_cast<std::size_t>(k % 97), 'q') + (k % 3 ? "\r\n" : "\r") +
                   "\x1a" + (k % 5 ? "" : "\r\r\n");
         return text + "\r";
       }()},
      {"text_ending_in_cr", "last line\r"},
      {"fibonacci_counts", fibonacci_skew()},
  };
}

}  // namespace tolvpack_test
