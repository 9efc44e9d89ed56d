// A stream's last blocks, with less output to go than the guessed parts'
// buffers hold: on one thread and on several, the outcome of the bit-by-bit
// decoder.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "grouped_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using test_support::english_text;
using test_support::with_crlf;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::expect_same;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::thread_counts;

// With its count, a stream's last blocks run in parts whose rooms share the
// bytes still to go. English text fits them. One byte repeated (a bit a
// byte) with input after the stream overfills them: parts there are never
// met, and decoding goes on from the part before. Either way the outcome
// of the bit-by-bit decoder, on one thread and on several.
TEST(PartsNearTheEnd, RoomsShareWhatIsLeft) {
  std::string repeated;
  for (std::size_t line = 0; line < 40000; ++line) repeated += std::string(79, 'a') + "\n";
  struct Case {
    std::string name;
    std::string text;
    std::string after;  // input after the stream
    bool rooms_filled;
  };
  const Case cases[] = {{"english", english_text(2000000, 79), "", false},
                        {"one_byte_repeated", repeated, std::string(60000, 'x'), true}};
  std::vector<unsigned> counts = thread_counts();
  counts.insert(counts.begin(), 1);
  for (const Case& c : cases) {
    const std::string file = tolvex_test::file_bytes(huffman_encoder::encode(c.text, {})) + c.after;
    const DecodeOutcome reference = decode_bit_by_bit(file);
    ASSERT_EQ(reference.code, 0) << c.name;
    ASSERT_TRUE(reference.output == with_crlf(c.text)) << c.name;
    for (unsigned threads : counts) {
      const std::string label = c.name + ", " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      expect_same(got, reference, label);
      // Below part_count * part_output bytes: no part ran here before.
      EXPECT_GT(seen.runs, 1u) << label;
      if (threads > 1) {
        EXPECT_GT(seen.grouped_runs, 0u) << label;
      }
      if (c.rooms_filled) {
        EXPECT_GT(seen.all_dropped(), 0u) << label;
      }
    }
  }
}

}  // namespace
