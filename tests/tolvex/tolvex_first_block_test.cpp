// The first block of a stream decoded in groups on several threads, once the
// main tables are built.

#include <gtest/gtest.h>

#include <string>

#include "grouped_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using test_support::english_text;
using tolvex_test::block_size;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::expect_same;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::thread_counts;

// With several threads the main tables are built first, a share on each,
// so that the first block runs in groups too: a stream of one block does,
// with the outcome of the bit-by-bit decoder.
TEST(FirstBlock, InGroupsOnceTheMainTablesAreBuilt) {
  const std::string stream = huffman_encoder::encode(english_text(500000, 81), {});
  const std::string file = tolvex_test::with_count(stream, 0);
  ASSERT_LT(file.size(), block_size);
  const DecodeOutcome reference = decode_bit_by_bit(file);
  ASSERT_EQ(reference.code, tolvex::unexpected_end);
  for (unsigned threads : thread_counts()) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    expect_same(got, reference, label);
    EXPECT_EQ(seen.grouped_runs, seen.runs) << label;
    EXPECT_GT(seen.grouped_runs, 0u) << label;
  }
}

}  // namespace
