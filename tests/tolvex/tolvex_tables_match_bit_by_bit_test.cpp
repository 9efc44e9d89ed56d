// The table-driven decoder against the bit-by-bit one: for encoder outputs of
// every kind, cut short anywhere, and for random bit streams, both must write
// the same bytes, stop with the same error and leave the same bits unread.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

class TablesMatchBitByBit : public testing::TestWithParam<FileCase> {};

TEST_P(TablesMatchBitByBit, SameBytesErrorAndUnreadBits) {
  std::string file = GetParam().file();
  expect_same_outcome(file, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TablesMatchBitByBit,
    testing::Values(
        // Large enough to cross the input and output blocks several times.
        FileCase{"english_crossing_blocks", [] { return compressed(english_text(700000, 1)); }},
        FileCase{"english_small", [] { return compressed(english_text(3000, 2)); }},
        FileCase{"one_byte", [] { return compressed("x"); }},
        FileCase{"all_byte_values_uniform", [] { return compressed(random_bytes(60000, 3)); }},
        FileCase{"codes_longer_than_a_window", [] { return compressed(skewed_bytes(200000, 4)); }},
        FileCase{"escapes_to_first_tree",
                 [] { return compressed(english_text(50000, 5), options(256, 2)); }},
        FileCase{"escapes_to_literals",
                 [] { return compressed(english_text(50000, 6), options(6, 1)); }},
        // Rare literals: short context escapes, then a first-tree escape code
        // that runs past the window.
        FileCase{"long_escape_to_literals",
                 [] { return compressed(skewed_bytes(400000, 24), options(20, 2)); }},
        FileCase{"literals_only", [] { return compressed(random_bytes(20000, 7), options(0, 0)); }},
        FileCase{"first_tree_only",
                 [] { return compressed(english_text(20000, 8), options(256, 0)); }},
        FileCase{"few_nodes",
                 [] { return compressed(english_text(50000, 9), options(40, 256, 256)); }},
        FileCase{"one_bit_codes", [] { return compressed(runs_of_one_byte(100000)); }},
        FileCase{"count_beyond_the_text",
                 [] {
                   std::string text = english_text(40000, 10);
                   return with_count(huffman_encoder::encode(text, {}),
                                     static_cast<std::uint32_t>(text.size() + 5000));
                 }},
        FileCase{
            "count_zero_runs_to_the_end",
            [] { return with_count(huffman_encoder::encode(skewed_bytes(30000, 11), {}), 0); }},
        FileCase{
            "count_cut_short",
            [] { return with_count(huffman_encoder::encode(english_text(40000, 12), {}), 33333); }},
        // With a count far beyond the buffered input, the buffer is decoded
        // in parts at once, the later ones started at a guessed context;
        // literals and one-bit codes include parts that are never met.
        FileCase{"parts_english", [] { return compressed(english_text(1300000, 16)); }},
        FileCase{
            "parts_count_zero",
            [] { return with_count(huffman_encoder::encode(english_text(500000, 17), {}), 0); }},
        FileCase{
            "parts_long_codes",
            [] { return with_count(huffman_encoder::encode(skewed_bytes(600000, 18), {}), 0); }},
        FileCase{"parts_literals",
                 [] {
                   return with_count(
                       huffman_encoder::encode(random_bytes(300000, 19), options(0, 0)), 0);
                 }},
        FileCase{
            "parts_one_bit_codes",
            [] { return with_count(huffman_encoder::encode(runs_of_one_byte(3000000), {}), 0); }},
        FileCase{"parts_escapes",
                 [] {
                   return with_count(
                       huffman_encoder::encode(english_text(400000, 20), options(5, 3)), 0);
                 }},
        // Random bits after a header with count 0: trees of any shape, leaves
        // repeated, and text decoded until the input runs out (or the store is
        // exceeded).
        FileCase{"random_stream",
                 [] { return tolvex_test::header(0, 0) + random_bytes(300000, 13); }}),
    [](const testing::TestParamInfo<FileCase>& row) { return row.param.name; });

TEST(TablesMatchBitByBit, RandomStreams) {
  // Most of these end inside the trees; about a third decode text, from
  // trees of any shape, before the input runs out.
  for (unsigned seed = 14; seed < 46; ++seed)
    expect_same_outcome(tolvex_test::header(0, 0) + random_bytes(60000, seed),
                        "seed " + std::to_string(seed));
}

TEST(TablesMatchBitByBit, SmallFileCutAtEveryLength) {
  const std::string file = compressed(english_text(400, 21) + skewed_bytes(200, 22));
  for (std::size_t length = 0; length <= file.size(); ++length)
    expect_same_outcome(file.substr(0, length), "cut at " + std::to_string(length));
}

TEST(TablesMatchBitByBit, LargeFileCutAroundItsEnd) {
  // The cut bytes sit at the end of the last input block; the bytes before a
  // cut and the point of error 4 must not depend on how far ahead was buffered.
  const std::string file = compressed(english_text(400000, 23));
  for (std::size_t cut = 1; cut <= 40; ++cut)
    expect_same_outcome(file.substr(0, file.size() - cut), "cut " + std::to_string(cut));
  std::size_t block = text_streams::TextReader::block_size;
  for (std::size_t length : {block - 1, block, block + 1, block + 9, block + 17})
    expect_same_outcome(file.substr(0, length), "length " + std::to_string(length));
}

}  // namespace
