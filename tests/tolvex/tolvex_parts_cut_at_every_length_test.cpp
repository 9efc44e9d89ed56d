// Guessed parts on files cut at every length: the same outcome as the
// bit-by-bit decoder wherever the cut falls.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

// Files with a count of 0 (decode to the end of input, error 4 there) just
// large enough for parts, cut at every length where the parts run: the same
// bytes, the same error at the same bit and the same bits left unread as
// the bit-by-bit decoder, wherever the cut falls in a part.
class PartsCutAtEveryLength : public testing::TestWithParam<FileCase> {};

TEST_P(PartsCutAtEveryLength, SameAsBitByBit) {
  const std::string file = GetParam().file();
  ASSERT_LT(file.size(), tolvex::part_settings.parts_input + 4500);  // every length costs
  ASSERT_GT(parts_during([&] { decode_in_process(file); }).runs, 0u);
  for (std::size_t length = 0; length <= file.size();
       length += length < tolvex::part_settings.parts_input ? 101 : 1)
    expect_same_outcome(file.substr(0, length), "cut at " + std::to_string(length));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PartsCutAtEveryLength,
    testing::Values(
        FileCase{
            "english",
            [] { return with_count(huffman_encoder::encode(english_text(51000, 61), {}), 0); }},
        FileCase{
            "codes_of_11_bits",
            [] { return with_count(shape_stream(Shape::complete_tree, 12300, 11, 62).stream, 0); }},
        FileCase{
            "deep_escape_chains",
            [] { return with_count(shape_stream(Shape::deep_escapes, 5100, 9, 63).stream, 0); }}),
    [](const testing::TestParamInfo<FileCase>& row) { return row.param.name; });

}  // namespace
