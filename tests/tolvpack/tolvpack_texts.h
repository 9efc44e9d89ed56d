#pragma once
// Texts for the tolvpack tests, and what the tools make of them, computed here
// from the file format's rules rather than by the code under test.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tolvpack_test {

// The text as tolvpack reads a file: CR LF as LF, every other byte as it is.
inline std::string as_read(const std::string& file) {
  std::string text;
  for (std::size_t k = 0; k < file.size(); ++k)
    if (!(file[k] == '\r' && k + 1 < file.size() && file[k + 1] == '\n')) text.push_back(file[k]);
  return text;
}

// What tolvex writes for that text: every LF as CR LF.
inline std::string dos_form(const std::string& text) {
  std::string bytes;
  for (char byte : text) {
    if (byte == '\n') bytes.push_back('\r');
    bytes.push_back(byte);
  }
  return bytes;
}

// Prose from a small vocabulary with first-order structure, in CR LF lines.
inline std::string english_text(std::size_t size, unsigned seed = 7) {
  static const char* const words[] = {
      "the",   "of",     "and",     "to",     "in",    "that",   "he",    "was",   "for",   "it",
      "with",  "as",     "his",     "on",     "be",    "at",     "by",    "land",  "which", "river",
      "morning", "people", "spoke", "unto",   "house", "city",   "water", "shall", "great", "mountain",
      "light", "before", "after",   "bread",  "gold",  "evening", "Jerusalem", "quickly", "ox", "zeal"};
  std::mt19937 random(seed);
  std::string text;
  std::size_t line = 0;
  while (text.size() < size) {
    std::string word = words[random() % std::size(words)];
    if (line == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    text += word;
    line += word.size();
    if (random() % 9 == 0) text += random() % 2 ? "," : ".";
    if (line > 64) {
      text += "\r\n";
      line = 0;
    } else {
      text += " ";
      ++line;
    }
  }
  return text;
}

// The same prose with one byte in about 150 replaced by a random letter or sign.
inline std::string noisy_english_text(std::size_t size, unsigned seed) {
  static const char signs[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;:!?'()-";
  std::string text = english_text(size, seed);
  std::mt19937 random(seed + 100);
  for (char& byte : text)
    if (byte != '\r' && byte != '\n' && random() % 150 == 0) byte = signs[random() % (sizeof signs - 1)];
  return text;
}

// The order-1 bound with the floor of any prefix code: every byte after the
// first costs one bit at least (a Huffman code cannot spend less on a byte
// that its context always predicts).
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
              std::max(1.0, std::log2(static_cast<double>(contexts[pair / 256]) / static_cast<double>(pairs[pair])));
  return bits / 8;
}

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The order-1 bound of a text in bytes: the sum over contexts of the
// empirical entropy of the next byte given the previous one.
inline double order1_bound_bytes(const std::string& text) {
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
              std::log2(static_cast<double>(contexts[pair / 256]) / static_cast<double>(pairs[pair]));
  return bits / 8;
}

}  // namespace tolvpack_test
