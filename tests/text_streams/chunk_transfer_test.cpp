// Skipping and copying runs of line chunks: the same chunks, the same bytes
// written and the same place in the stream as reading them one at a time.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos_files.h"
#include "program_runner.h"
#include "text_reader.h"
#include "text_writer.h"

#include "packet_feed.h"

namespace {

using test_support::feed_pieces;

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// A writer into a scratch file, and what reached the file once it is closed.
class Sink {
 public:
  Sink()
      : writer_(text_streams::open_for_writing((dir_ / "out").c_str(),
                                               text_streams::WriteMode::truncate)) {}
  TextWriter& writer() { return writer_; }
  std::string bytes() {
    EXPECT_TRUE(writer_.close());
    return test_support::read_file(dir_ / "out");
  }

 private:
  test_support::ScratchDirectory dir_;
  TextWriter writer_;
};

struct TransferCase {
  const char* name;
  std::vector<std::string> pieces;  // what each read of the system returns
  std::size_t count;                // chunks asked for
  std::size_t moved;                // chunks skipped or copied
  std::string written;              // bytes the copy writes
  std::string next;                 // the chunk read after the run
};

// clang-format off
std::vector<TransferCase> transfer_cases() {
  const std::string a254(254, 'a'), a255(255, 'a'), b300(300, 'b');
  return {
      {"crlf_lines", {"one\r\ntwo\r\nthree\r\n"}, 2, 2, "one\r\ntwo\r\n", "three\n"},
      {"bare_lf_lines", {"one\ntwo\nthree\n"}, 2, 2, "one\r\ntwo\r\n", "three\n"},
      {"mixed_line_ends", {"a\nb\r\nc\nd\r\n"}, 4, 4, "a\r\nb\r\nc\r\nd\r\n", ""},
      {"lone_and_doubled_cr", {"a\rb\r\r\nc\n"}, 1, 1, "a\rb\r\r\n", "c\n"},
      {"empty_lines", {"\r\n\n\r\nx\n"}, 3, 3, "\r\n\r\n\r\n", "x\n"},
      {"254_plus_lf_is_one", {a254 + "\r\n" + "z\n"}, 1, 1, a254 + "\r\n", "z\n"},
      {"255_plus_lf_is_two", {a255 + "\r\nz\n"}, 1, 1, a255, "\n"},
      {"300_plus_lf_is_two", {b300 + "\r\nz\n"}, 2, 2, b300 + "\r\n", "z\n"},
      {"long_line_then_short", {"x\r\n" + b300 + "\r\ny\r\n"}, 2, 2, "x\r\n" + std::string(255, 'b'),
       std::string(45, 'b') + "\n"},
      {"cr_ends_a_block", {"ab\r", "\ncd\r\n", "ef\n"}, 2, 2, "ab\r\ncd\r\n", "ef\n"},
      {"line_straddles_blocks", {"a\r\nbc", "d\r\ne\r\n"}, 2, 2, "a\r\nbcd\r\n", "e\n"},
      {"lf_begins_a_block", {"a\r\nb\r", "\n\nc\n"}, 3, 3, "a\r\nb\r\n\r\n", "c\n"},
      {"end_before_the_count", {"a\r\nb"}, 5, 2, "a\r\nb", ""},
      {"cr_last_in_file", {"a\r\nb\r"}, 5, 2, "a\r\nb\r", ""},
      {"ctrl_z_ends_the_data", {"a\r\nb\x1a\r\nc\r\n"}, 5, 2, "a\r\nb", ""},
      {"nul_is_ordinary", {std::string("a\0b\r\nc\n", 7)}, 1, 1, std::string("a\0b\r\n", 5), "c\n"},
      {"nothing_asked", {"a\r\n"}, 0, 0, "", "a\n"},
      {"empty_stream", {}, 3, 0, "", ""},
  };
}
// clang-format on

void PrintTo(const TransferCase& test, std::ostream* out) { *out << test.name; }

class ChunkTransfer : public testing::TestWithParam<TransferCase> {};

TEST_P(ChunkTransfer, Skip) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)),
                    ReadRule::dos_text);
  EXPECT_EQ(reader.skip_chunks(GetParam().count, 255), GetParam().moved);
  EXPECT_EQ(reader.read_chunk(255), GetParam().next);
}

TEST_P(ChunkTransfer, Copy) {
  TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)),
                    ReadRule::dos_text);
  Sink sink;
  EXPECT_EQ(reader.copy_chunks(GetParam().count, sink.writer(), 255), GetParam().moved);
  EXPECT_EQ(reader.read_chunk(255), GetParam().next);
  EXPECT_EQ(sink.bytes(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkTransfer, testing::ValuesIn(transfer_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A text of about three read blocks whose lines have every kind of end and
// lengths around the chunk length and the 64-byte step of the scan.
std::string mixed_text(std::uint32_t seed) {
  std::string text;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", ""};
  while (text.size() < 3 * TextReader::block_size) {
    std::uint32_t kind = next(10);
    std::size_t length = kind < 6 ? next(80) : kind < 8 ? 250 + next(10) : next(700);
    for (std::size_t k = 0; k < length; ++k) text.push_back(static_cast<char>('a' + next(26)));
    text += ends[next(7)];
  }
  return text;
}

// Runs of random sizes, skipped, copied or read chunk by chunk, give the same
// chunks and bytes as the same stream read one chunk at a time, at several
// chunk lengths, in a file read in whole blocks.
TEST(ChunkTransferRuns, AgreeWithChunkByChunkReading) {
  test_support::ScratchDirectory dir;
  for (std::uint32_t seed : {1u, 2u}) {
    const std::string text = mixed_text(seed);
    test_support::write_file(dir / "in", text);
    for (std::size_t max_length : {255u, 64u, 63u, 2u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", chunk length " + std::to_string(max_length));
      TextReader model(text_streams::open_for_reading((dir / "in").c_str()), ReadRule::dos_text);
      TextReader reader(text_streams::open_for_reading((dir / "in").c_str()), ReadRule::dos_text);
      Sink model_sink, sink;
      std::uint32_t pick = seed;
      bool ended = false;
      for (int run = 0; !ended; ++run) {
        pick = pick * 69069u + 1u;
        std::size_t count = (pick >> 4) % (run % 5 == 0 ? 5000 : 40);
        int action = run % 3;  // 0 skip, 1 copy, 2 one chunk at a time into the sink
        std::size_t expected = 0;
        for (; expected < count; ++expected) {
          std::string_view chunk = model.read_chunk(max_length);
          if (chunk.empty()) break;
          if (action != 0) model_sink.writer().write(chunk);
        }
        std::size_t moved = 0;
        if (action == 0) {
          moved = reader.skip_chunks(count, max_length);
        } else if (action == 1) {
          moved = reader.copy_chunks(count, sink.writer(), max_length);
        } else {
          for (std::string_view chunk;
               moved < count && !(chunk = reader.read_chunk(max_length)).empty(); ++moved)
            sink.writer().write(chunk);
        }
        ASSERT_EQ(moved, expected) << "run " << run;
        ended = expected < count;
      }
      EXPECT_TRUE(reader.at_end());
      EXPECT_EQ(sink.bytes(), model_sink.bytes());
    }
  }
}

// A failed write ends the copy after the chunk whose write failed.
TEST(ChunkTransferRuns, CopyStopsWhenTheWriteFails) {
  std::string text;
  for (int line = 0; line < 100000; ++line) text += "line " + std::to_string(line) + "\r\n";
  test_support::ScratchDirectory dir;
  test_support::write_file(dir / "in", text);
  TextReader reader(text_streams::open_for_reading((dir / "in").c_str()), ReadRule::dos_text);
  TextWriter full(text_streams::open_for_writing("/dev/full", text_streams::WriteMode::truncate));
  std::size_t moved = reader.copy_chunks(100000, full, 255);
  EXPECT_TRUE(full.failed());
  EXPECT_LT(moved, 100000u);
  // The chunks after the failed write are still there to read.
  EXPECT_EQ(reader.skip_chunks(100000, 255), 100000u - moved);
}

}  // namespace
