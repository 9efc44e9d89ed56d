// Guessed parts decoded in groups on several threads against the bit-by-bit
// decoder, for streams of every hard shape decoded through to their count and
// to their end: every thread count writes the same bytes and stops with the
// same error, and the groups really run.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "grouped_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "shape_streams.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using huffman_encoder::EncoderOptions;
using test_support::english_text;
using test_support::random_bytes;
using test_support::with_crlf;
using tolvex_test::Corpus;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::encoded;
using tolvex_test::expect_same;
using tolvex_test::groups_of;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::Shape;
using tolvex_test::shape_stream;
using tolvex_test::ShapeStream;
using tolvex_test::thread_counts;

// Text of many blocks, each run in all its groups until near the end.
constexpr std::size_t corpus_text = 5600 * 1024;

EncoderOptions tree_caps(unsigned first_symbols, unsigned context_symbols) {
  EncoderOptions result;
  result.choice = huffman_encoder::EscapeChoice::every_seen;
  result.first_symbols = first_symbols;
  result.context_symbols = context_symbols;
  return result;
}

class GroupedParts : public testing::TestWithParam<Corpus> {};

// With its own count, the stream's text comes back; with count 0 (decode to
// the end of input, then error 4) every block may run in all its groups.
// Both must match the bit-by-bit decoder for every thread count, and the
// groups must really have run.
TEST_P(GroupedParts, SameAsBitByBitForEveryThreadCount) {
  const ShapeStream shape = GetParam().make();
  const std::string file = tolvex_test::file_bytes(shape.stream);
  const std::string to_the_end = tolvex_test::with_count(shape.stream, 0);
  const DecodeOutcome reference = decode_bit_by_bit(file);
  ASSERT_EQ(reference.code, 0);
  ASSERT_TRUE(reference.output == with_crlf(shape.text)) << "the text does not come back";
  const DecodeOutcome reference_to_end = decode_bit_by_bit(to_the_end);
  ASSERT_EQ(reference_to_end.code, tolvex::unexpected_end);
  ASSERT_TRUE(reference_to_end.output.starts_with(reference.output));
  for (unsigned threads : thread_counts()) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    expect_same(got, reference, label);
    EXPECT_GT(seen.grouped_runs, 0u) << label << ": no block was decoded in groups";
    EXPECT_GE(seen.groups, 2u) << label;
    // The next block read beside the groups.
    seen = parts_during([&] { got = decode_threaded(to_the_end, threads); });
    expect_same(got, reference_to_end, label + ", count 0");
    EXPECT_GT(seen.grouped_runs, 0u) << label << ", count 0";
    EXPECT_GT(seen.read_ahead_runs, 0u) << label << ", count 0";
    // Expanded output written from where it lay, and a block gathered so
    // that its buffers could be written again (at the latest at the end).
    EXPECT_GT(seen.pieces, 0u) << label << ", count 0";
    EXPECT_GT(seen.gathered, 0u) << label << ", count 0";
    if (GetParam().every_group_counted) {
      EXPECT_EQ(seen.groups, groups_of(threads)) << label << ", count 0";
    } else {
      EXPECT_GE(seen.groups, 2u) << label << ", count 0";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GroupedParts,
    testing::Values(
        Corpus{"english", [] { return encoded(english_text(corpus_text, 71)); }},
        // Every code 8 bits at an odd bit offset: only guesses at the right
        // offset are ever met.
        Corpus{"codes_of_8_bits_at_an_odd_offset",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 8, 72); }},
        // Codes longer than a table's window: a link and a second lookup.
        Corpus{"codes_of_11_bits",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 11, 73); }, false},
        Corpus{"codes_of_12_bits",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 12, 74); }, false},
        Corpus{"literals_only", [] { return shape_stream(Shape::literals, corpus_text, 0, 75); }},
        Corpus{"deep_escape_chains",
               [] { return shape_stream(Shape::deep_escapes, corpus_text, 9, 76); }},
        // 8 and 9 bit codes that line up only where the 9-bit ones shift them.
        Corpus{"order_1_over_uniform_bytes",
               [] { return encoded(random_bytes(corpus_text, 77), tree_caps(256, 256)); }},
        Corpus{"random_bytes", [] { return encoded(random_bytes(corpus_text, 78)); }}),
    [](const testing::TestParamInfo<Corpus>& row) { return row.param.name; });

}  // namespace
