// A guessed part that is never met in a block decoded in groups: it is
// dropped, and every thread count still writes the bytes of the bit-by-bit
// decoder and stops with its error.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "grouped_parts.h"
#include "guessed_parts.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "stream_builder.h"
#include "test_texts.h"

namespace {

using test_support::with_crlf;
using tolvex_test::block_size;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::expect_same;
using tolvex_test::groups_of;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;
using tolvex_test::thread_counts;

// The first stream byte that the file's block k holds: every LF of the stream
// stands as CR LF in the file, and the reader hands out the stream.
std::size_t stream_offset_of_block(const std::string& stream, std::size_t k) {
  std::size_t file_offset = 0, at = 0;
  while (at < stream.size() && file_offset < k * block_size)
    file_offset += stream[at++] == '\n' ? 2 : 1;
  return at;
}

// Every byte a literal of 8 bits, but after byte 255 a literal costs 9 (that
// context's tree holds the escape, code 0, and one byte); every other byte
// has bits 0 and 7 clear, so no 8 bits read off the true byte boundaries are
// ever 255. Byte 255 stands once, in the middle of part `shifted` of the
// third block as even shares would cut it, which runs in every group the
// threads allow (as every block does, the first too): from there on every
// guess of that block stands one bit off the true codes and is never met,
// so the part after the one that holds it is dropped, by the thread of its
// group or by the joining one, and every byte must still come back. Count 0: decoded to the end of
// input, then error 4.
TEST(GroupedPartNeverMet, BytesStillExact) {
  tolvex_test::BitStream trees;
  trees.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  const std::size_t text_size = 4 * block_size + block_size / 2;
  // Where text byte i starts in the stream: after the header and the trees.
  const std::size_t before_text = 5 * 8 + trees.bit_count();
  auto text_bytes = [text_size](unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t at = 0; at < text_size; ++at)
      text.push_back(static_cast<char>((random() % 64) << 1));
    return text;
  };
  for (unsigned threads : thread_counts()) {
    const std::size_t parts = groups_of(threads) * tolvex::part_count;
    for (std::size_t shifted : {std::size_t{1}, tolvex::part_count - 1, parts - 3}) {
      const std::string label =
          std::to_string(threads) + " threads, shift in part " + std::to_string(shifted);
      const std::string plain = text_bytes(80 + static_cast<unsigned>(shifted));
      // The third block's stream bytes, found on the text without the shift
      // (whose 9 bits move the later bytes by about one).
      tolvex_test::BitStream probe = trees;
      for (char byte : plain) probe.byte(static_cast<unsigned char>(byte));
      const std::string probe_stream = tolvex_test::header(0, 0) + probe.bytes();
      const std::size_t block_begin = stream_offset_of_block(probe_stream, 2);
      const std::size_t block_end = stream_offset_of_block(probe_stream, 3);
      const std::size_t part_length = (block_end - block_begin) / parts;
      const std::size_t shift_at =
          block_begin + shifted * part_length + part_length / 2 - before_text / 8;

      tolvex_test::BitStream bits = trees;
      std::string text;
      for (std::size_t at = 0; at < plain.size(); ++at) {
        if (at == shift_at) {
          bits.byte(255).bits("0");  // the next literal's escape
          text.push_back(static_cast<char>(255));
        }
        bits.byte(static_cast<unsigned char>(plain[at]));
        text.push_back(plain[at]);
      }
      const std::string file = tolvex_test::file_bytes(tolvex_test::header(0, 0) + bits.bytes());
      const DecodeOutcome reference = decode_bit_by_bit(file);
      ASSERT_EQ(reference.code, tolvex::unexpected_end) << label;
      ASSERT_TRUE(reference.output.starts_with(with_crlf(text))) << label;
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      expect_same(got, reference, label);
      EXPECT_GT(seen.grouped_runs, 0u) << label;
      EXPECT_EQ(seen.all_dropped(), 1u) << label;
    }
  }
}

}  // namespace
