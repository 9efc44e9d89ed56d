// Blocks decoded in guessed parts: the text comes back as the bit-by-bit
// decoder gives it, and the parts are met where the codes allow it, or
// dropped exactly where they cannot line up.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

// Text large enough that the count lets the parts run in its first block
// (room_per_input times the block's input to go, at least).
constexpr std::size_t parts_text = 2400000;
static_assert(parts_text > tolvex::room_per_input * text_streams::TextReader::block_size);

struct PartsCase {
  std::string name;
  std::function<tolvex_test::ShapeStream()> make;
  bool every_part_met;  // codes of one length, or that resynchronise at once
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class PartsMatchBitByBit : public testing::TestWithParam<PartsCase> {};

TEST_P(PartsMatchBitByBit, TextBackAndPartsMet) {
  const tolvex_test::ShapeStream shape = GetParam().make();
  const std::string file = tolvex_test::file_bytes(shape.stream);
  Outcome tabled;
  const PartsSeen seen = parts_during([&] { tabled = decode_in_process(file); });
  EXPECT_EQ(tabled.code, 0);
  EXPECT_TRUE(tabled.output == with_crlf(shape.text)) << "the text does not come back";
  EXPECT_EQ(tabled, decode_bit_by_bit(file));
  EXPECT_GT(seen.runs, 0u) << "the parts never ran";
  EXPECT_GT(seen.met, 0u) << "no guessed part was ever met";
  if (GetParam().every_part_met) {
    EXPECT_EQ(seen.all_dropped(), 0u);
  }
}

tolvex_test::ShapeStream encoded(std::string text, const EncoderOptions& options = {}) {
  std::string stream = huffman_encoder::encode(text, options);
  return {stream, std::move(text)};
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PartsMatchBitByBit,
    testing::Values(
        PartsCase{"english", [] { return encoded(english_text(parts_text, 51)); }, true},
        // Every code 8 bits, the coded text at an odd bit offset: only a
        // guess at the right bit offset can ever be met.
        PartsCase{"codes_of_8_bits_at_an_odd_offset",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 8, 52); }, true},
        // Every code longer than the window: a link and a second lookup each.
        PartsCase{"codes_of_11_bits",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 11, 53); }, true},
        PartsCase{"codes_of_12_bits",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 12, 54); }, true},
        PartsCase{"literals_only", [] { return shape_stream(Shape::literals, parts_text, 0, 55); },
                  true},
        PartsCase{"deep_escape_chains",
                  [] { return shape_stream(Shape::deep_escapes, parts_text, 9, 56); }, false},
        // 8 and 9 bit codes: guesses line up only where the 9-bit ones
        // shift them.
        PartsCase{"first_tree_over_uniform_bytes",
                  [] { return encoded(random_bytes(parts_text, 57), options(256, 0)); }, false},
        PartsCase{"order_1_over_uniform_bytes",
                  [] { return encoded(random_bytes(parts_text, 58), options(256, 256)); }, false}),
    [](const testing::TestParamInfo<PartsCase>& row) { return row.param.name; });

// Every byte a literal of 8 bits, but after byte 255 a literal costs 9
// (that context's tree holds the escape, code 0, and one byte). Byte 255
// stands once in the text, in the middle of part `part - 1` of the first
// block; every other byte has bits 0 and 7 clear, so no 8 bits read off the
// true byte boundaries are ever 255. From the one shift on, every guess of
// that block stands one bit off the true codes and can never line up:
// part `part` is dropped, and every byte must still come back.
TEST(PartsMatchBitByBit, EachLaterPartNeverMetOnce) {
  tolvex_test::BitStream trees;
  trees.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  // The first block's bytes after the header, the trees and the first byte,
  // cut in parts.
  const std::size_t part_length =
      (text_streams::TextReader::block_size - 5 - trees.bit_count() / 8 - 2) / tolvex::part_count;
  for (std::size_t part = 1; part < tolvex::part_count; ++part) {
    tolvex_test::BitStream bits = trees;
    std::mt19937 random(static_cast<unsigned>(60 + part));
    std::string text;
    const std::size_t shift_at = (part - 1) * part_length + part_length / 2;
    while (text.size() < parts_text) {
      if (text.size() == shift_at) {
        bits.byte(255).bits("0");  // the next literal's escape
        text.push_back(static_cast<char>(255));
      }
      const unsigned byte = (random() % 64) << 1;
      bits.byte(byte);
      text.push_back(static_cast<char>(byte));
    }
    const std::string file = tolvex_test::file_bytes(
        tolvex_test::header(0, static_cast<std::uint32_t>(text.size())) + bits.bytes());
    Outcome tabled;
    const PartsSeen seen = parts_during([&] { tabled = decode_in_process(file); });
    const std::string label = "shift in part " + std::to_string(part - 1);
    EXPECT_TRUE(tabled.output == with_crlf(text)) << label;
    EXPECT_EQ(tabled, decode_bit_by_bit(file)) << label;
    EXPECT_EQ(seen.dropped[part], 1u) << label;
    EXPECT_EQ(seen.all_dropped(), 1u) << label;
  }
}

}  // namespace
