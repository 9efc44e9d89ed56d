// The schedule of guessed parts decoded in groups, by its counters alone:
// codes of one length are met from the second round on, and guessing
// backs off while no part is met and comes back once parts are; the same
// counters on every run of the same input.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "grouped_parts.h"
#include "guessed_parts.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "shape_streams.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using test_support::with_crlf;
using tolvex_test::block_size;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::groups_of;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::Shape;
using tolvex_test::shape_stream;
using tolvex_test::ShapeStream;

// Codes of one length k: every guess after the first round starts on a code
// boundary (the divisor learned from the exact chain), so at most the first
// round drops a part, and only where the trees' own divisor is not k (3
// bits: the first tree lacks bytes, so its escape to 8 literal bits counts);
// every other grouped round meets all its later parts. The same counters on
// a second run: nothing but the input decides.
TEST(Schedule, CodesOfOneLengthAreMetWithTwoFourAndEightThreads) {
  for (unsigned depth : {3u, 9u, 10u, 11u, 12u, 13u}) {
    const ShapeStream shape =
        shape_stream(Shape::complete_tree, 3 * block_size * 8 / depth * 4, depth, 100 + depth);
    const std::string file = tolvex_test::file_bytes(shape.stream);
    for (unsigned threads : {2u, 4u, 8u}) {
      const std::string label =
          std::to_string(depth) + " bits, " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      EXPECT_EQ(got.code, 0) << label;
      EXPECT_TRUE(got.output == with_crlf(shape.text)) << label;
      ASSERT_GT(seen.grouped_runs, 2u) << label;
      EXPECT_EQ(seen.groups, groups_of(threads)) << label;
      EXPECT_LE(seen.all_dropped(), depth == 3 ? 1u : 0u) << label << ": " << seen;
      // Each round that dropped none met all its 2 * part_count - 1 later
      // parts or more.
      EXPECT_GE(seen.met, (seen.grouped_runs - seen.all_dropped()) * (2 * tolvex::part_count - 1))
          << label << ": " << seen;
      EXPECT_EQ(seen.back_offs, seen.all_dropped()) << label << ": " << seen;
      DecodeOutcome again;
      EXPECT_EQ(parts_during([&] { again = decode_threaded(file, threads); }), seen) << label;
      EXPECT_EQ(again, got) << label;
    }
  }
}

// Every byte a literal of 8 bits, except that after byte 255 it costs 9, and
// no byte off the true boundaries reads as 255 (as in GroupedPartNeverMet).
// The stream has three stretches: clean blocks, then blocks with a 255 every
// 3001 bytes, then clean blocks again. In the middle stretch a guess stands
// off the true codes by the shifts before it (modulo 8), and lines up only
// once it has passed as many more: a part is met, if at all, thousands of
// bytes in, never on time. So guessing backs off for 1, 2, 4, ...
// blocks; in the last stretch the first round after the back-off meets its
// parts at once, and the back-off ends. On one group (one thread) as on
// several, and the same counters on a second run.
TEST(Schedule, BackOffWhileNoPartIsMetAndBackOnceTheyAre) {
  tolvex_test::BitStream bits;
  bits.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  std::string text;
  std::mt19937 random(110);
  auto add = [&](std::size_t count, bool shifts) {
    for (std::size_t k = 0; k < count; ++k) {
      if (shifts && k % 3001 == 1500) {
        bits.byte(255).bits("0");  // the next literal's escape
        text.push_back(static_cast<char>(255));
      }
      const unsigned byte = (random() % 64) << 1;
      bits.byte(byte);
      text.push_back(static_cast<char>(byte));
    }
  };
  add(2 * block_size, false);
  add(12 * block_size, true);
  add(14 * block_size, false);
  const std::string file = tolvex_test::file_bytes(
      tolvex_test::header(0, static_cast<std::uint32_t>(text.size())) + bits.bytes());
  for (unsigned threads : {1u, 2u, 4u}) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    EXPECT_EQ(got.code, 0) << label;
    EXPECT_TRUE(got.output == with_crlf(text)) << label;
    // The middle stretch's rounds: blocks 1, 3, 6 and 11 of it, each after
    // a back-off twice the one before; the last back-off (8 blocks) ends in
    // the clean stretch, whose next round is on time.
    EXPECT_EQ(seen.back_offs, 4u) << label << ": " << seen;
    EXPECT_EQ(seen.quiet_blocks, 1u + 2 + 4 + 8) << label << ": " << seen;
    EXPECT_EQ(seen.resumed, 1u) << label << ": " << seen;
    DecodeOutcome again;
    EXPECT_EQ(parts_during([&] { again = decode_threaded(file, threads); }), seen) << label;
    EXPECT_EQ(again, got) << label;
  }
}

}  // namespace
