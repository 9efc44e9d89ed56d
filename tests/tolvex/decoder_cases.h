#pragma once
// What the tests of the table-driven decoder share: texts and encoder
// options that give trees of every kind, compressed files of them, a named
// file case for parameterised suites, and the check that the tables give
// the bit-by-bit decoder's outcome.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoding_loop.h"
#include "error_report.h"
#include "front_end.h"
#include "guessed_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "program_runner.h"
#include "shape_streams.h"
#include "stream_builder.h"
#include "table_store.h"
#include "test_texts.h"
#include "tree_reader.h"

extern char** environ;

namespace tolvex_test {

using huffman_encoder::EncoderOptions;
using test_support::english_text;
using test_support::random_bytes;
using test_support::with_crlf;
using tolvex::BlockOrchestrator;
using tolvex::TolvexState;

using Outcome = DecodeOutcome;

inline void expect_same_outcome(const std::string& file, const std::string& label) {
  Outcome bit_by_bit = decode_bit_by_bit(file);
  tolvex_test::expect_same(decode_in_process(file), bit_by_bit, label);
}

// --- Texts ---

// Byte i with weight about 0.6^i: codes far longer than a table window.
inline std::string skewed_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<unsigned> distribution(0.4);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(distribution(random) % 256);
  return bytes;
}

inline std::string runs_of_one_byte(std::size_t size) {
  std::string text;
  while (text.size() < size) text += std::string(1000, 'a') + "b" + std::string(37, '\n');
  text.resize(size);
  return text;
}

// The compressed file on disk (every LF of the stream written as CR LF).
inline std::string compressed(const std::string& text, const EncoderOptions& options = {}) {
  return file_bytes(huffman_encoder::encode(text, options));
}

inline EncoderOptions options(unsigned first_symbols, unsigned context_symbols,
                              std::size_t max_nodes = 65000) {
  EncoderOptions result;
  // Trees of every byte seen up to the caps, so that the caps give the shape.
  result.choice = huffman_encoder::EscapeChoice::every_seen;
  result.first_symbols = first_symbols;
  result.context_symbols = context_symbols;
  result.max_nodes = max_nodes;
  return result;
}

struct FileCase {
  std::string name;
  std::function<std::string()> file;
};

inline void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

}  // namespace tolvex_test
