/*
 * Builds test inputs in memory, either by transforming a given text or by drawing from a generator
 * seeded by the caller. The drawing functions use mt19937 output directly, whose sequence the C++
 * standard fixes, rather than library distributions, whose results may differ between
 * implementations.
 */
#include "test_texts.h"

#include <iterator>
#include <random>

namespace test_support {

std::string repeat(std::string_view text, std::size_t count) {
  std::string result;
  result.reserve(text.size() * count);
  for (std::size_t k = 0; k < count; ++k) result += text;
  return result;
}

std::string with_crlf(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char byte : text) {
    // A CR already present is not looked for, so CR LF becomes CR CR LF.
    if (byte == '\n') bytes.push_back('\r');
    bytes.push_back(byte);
  }
  return bytes;
}

std::string without_crlf(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  // Only the CR right before an LF goes: "a\r\r\nb\r" becomes "a\r\nb\r".
  for (std::size_t k = 0; k < text.size(); ++k)
    if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) bytes.push_back(text[k]);
  return bytes;
}

std::string english_text(std::size_t size, unsigned seed) {
  static const char* const words[] = {
      "the",    "of",      "and",      "to",        "in",     "that",   "was",   "for",
      "it",     "with",    "as",       "his",       "on",     "be",     "at",    "by",
      "which",  "river",   "morning",  "people",    "spoke",  "house",  "city",  "water",
      "shall",  "great",   "mountain", "light",     "before", "after",  "bread", "quietly",
      "zephyr", "jukebox", "vex",      "xylophone", "Q.",     "(1987)", "--",    "\t"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  std::size_t line = 0;
  while (text.size() < size) {
    std::string word = words[random() % std::size(words)];
    text += word;
    line += word.size();
    if (line > 60 + random() % 20) {
      text += "\n";
      line = 0;
    } else {
      text += " ";
    }
  }
  // The last word or separator may overshoot, so the text is cut to size, possibly inside a word.
  text.resize(size);
  return text;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // The cast keeps the low eight bits of each draw.
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace test_support
