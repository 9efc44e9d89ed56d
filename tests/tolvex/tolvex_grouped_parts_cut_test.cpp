// Files cut short anywhere around the blocks decoded in groups: every thread
// count writes the bytes of the bit-by-bit decoder, stops with its error and
// leaves the same bits unread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "grouped_parts.h"
#include "guessed_parts.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "shape_streams.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using test_support::english_text;
using tolvex_test::block_groups;
using tolvex_test::block_size;
using tolvex_test::Corpus;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::encoded;
using tolvex_test::expect_same;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::Shape;
using tolvex_test::shape_stream;

// Every length in windows around the edges of the second block and around
// each length at which one more group fits in it, and a stride over the
// block between, where the first block's groups read it ahead;
// thinner under ThreadSanitizer. (Each cut costs a bit-by-bit run over the
// whole prefix.)
#if defined(TOLVEX_UNDER_TSAN)
constexpr std::size_t cut_window = 4;
constexpr std::size_t cut_stride = 16381;
#else
constexpr std::size_t cut_window = 12;
constexpr std::size_t cut_stride = 6007;
#endif

std::vector<std::size_t> cut_lengths(std::size_t file_size) {
  std::vector<std::size_t> centres = {block_size, 2 * block_size};
  for (std::size_t groups : {std::size_t{1}, std::size_t{2}, std::size_t{3}, block_groups})
    centres.push_back(block_size + tolvex::part_settings.parts_input +
                      (groups - 1) * tolvex::part_settings.group_input);
  std::vector<std::size_t> lengths;
  for (std::size_t centre : centres)
    for (std::size_t length = centre - cut_window; length <= centre + cut_window; ++length)
      lengths.push_back(length);
  for (std::size_t length = block_size; length < 2 * block_size; length += cut_stride)
    lengths.push_back(length);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  EXPECT_LT(lengths.back(), file_size);
  return lengths;
}

class GroupedPartsCut : public testing::TestWithParam<Corpus> {};

// Count 0, so that each block may run in all its groups: wherever the input
// ends (the block read ahead beside the groups holding its end, or nothing),
// the same bytes before it, error 4 at the same bit and the same bits left
// unread as the bit-by-bit decoder.
TEST_P(GroupedPartsCut, SameAsBitByBitAtEveryLength) {
  const std::string file = tolvex_test::with_count(GetParam().make().stream, 0);
  std::vector<unsigned> counts = {2, 3, static_cast<unsigned>(block_groups)};
#if defined(TOLVEX_UNDER_TSAN)
  counts = {2, static_cast<unsigned>(block_groups)};
#endif
  // Where the second block holds input enough for two groups (with room
  // for the CRs of CR LF pairs and the bytes read bit by bit), its cuts must
  // run in groups.
  const std::size_t grouped_from =
      block_size + tolvex::part_settings.parts_input + tolvex::part_settings.group_input + 1024;
  for (std::size_t length : cut_lengths(file.size())) {
    const std::string cut = file.substr(0, length);
    const DecodeOutcome reference = decode_bit_by_bit(cut);
    ASSERT_EQ(reference.code, tolvex::unexpected_end) << "cut at " << length;
    for (unsigned threads : counts) {
      const std::string label =
          "cut at " + std::to_string(length) + ", " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(cut, threads); });
      expect_same(got, reference, label);
      if (length >= grouped_from) {
        EXPECT_GT(seen.grouped_runs, 0u) << label;
        EXPECT_GT(seen.read_ahead_runs, 0u) << label;
      }
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GroupedPartsCut,
    testing::Values(Corpus{"english", [] { return encoded(english_text(1600 * 1024, 91)); }},
                    Corpus{"codes_of_11_bits",
                           [] { return shape_stream(Shape::complete_tree, 600 * 1024, 11, 92); }}),
    [](const testing::TestParamInfo<Corpus>& row) { return row.param.name; });

}  // namespace
