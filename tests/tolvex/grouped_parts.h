#pragma once
// What the tests of guessed parts decoded in groups share: the groups a full
// block runs in, the thread counts they are run with, decoding in process as
// the program does with several threads, and the streams fed to them.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guessed_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "shape_streams.h"
#include "text_reader.h"

#if defined(__SANITIZE_THREAD__)
#define TOLVEX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVEX_UNDER_TSAN 1
#endif
#endif

namespace tolvex_test {

inline constexpr std::size_t block_size = text_streams::TextReader::block_size;

// The groups a full input block is decoded in at most: each group past the
// first needs group_input bytes more (a block's first few bytes go to the
// bit-by-bit reader).
inline const std::size_t block_groups =
    1 + (block_size - 4096 - tolvex::part_settings.parts_input) / tolvex::part_settings.group_input;

// Two and three threads, every group of a full block, and the machine's
// threads (not under ThreadSanitizer: no more groups than a full block's,
// only more threads waiting); in process any count runs, however many cores
// there are.
inline std::vector<unsigned> thread_counts() {
  std::vector<unsigned> counts = {2, 3, static_cast<unsigned>(block_groups)};
#if defined(TOLVEX_UNDER_TSAN)
  const unsigned machine = 0;
#else
  const unsigned machine = std::thread::hardware_concurrency();
#endif
  if (machine > 1 && std::find(counts.begin(), counts.end(), machine) == counts.end())
    counts.push_back(machine);
  return counts;
}

// The groups a block runs in at most with threads threads.
inline std::size_t groups_of(unsigned threads) {
  return std::min<std::size_t>(threads, block_groups);
}

// As the program runs with several threads: the output written by a thread
// of its own too.
inline DecodeOutcome decode_threaded(const std::string& file, unsigned threads) {
  DecodeOptions options;
  options.decoding_threads = threads;
  options.write_behind = threads > 1;
  return decode_in_process(file, options);
}

inline ShapeStream encoded(std::string text, const huffman_encoder::EncoderOptions& options = {}) {
  std::string stream = huffman_encoder::encode(text, options);
  return {stream, std::move(text)};
}

struct Corpus {
  std::string name;
  std::function<ShapeStream()> make;
  // Guessed parts met in full blocks, so that the join counts every group.
  // Codes of one length that 8 does not divide are met by chance where the
  // parts are too short for the wide start period: a part dropped early
  // ends the block's join before the later groups are counted.
  bool every_group_counted = true;
};

inline void PrintTo(const Corpus& c, std::ostream* os) { *os << c.name; }

}  // namespace tolvex_test
