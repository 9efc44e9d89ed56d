// The built program with its threads capped or not: on write failures in
// the middle of a large file, on a regular file read by a later reader too,
// and on a pipe that stays open, every thread count as one thread.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "grouped_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "program_runner.h"
#include "stream_builder.h"
#include "test_texts.h"
#include "text_writer.h"
#include "thread_count.h"
#include "tolvex_run.h"

namespace {

using test_support::english_text;
using test_support::with_crlf;
using tolvex_test::block_size;
using tolvex_test::decode_threaded;
using tolvex_test::DecodeOutcome;
using tolvex_test::parts_during;
using tolvex_test::PartsSeen;

// A text large enough that, read from a file, the program decodes blocks in
// all the groups a block allows: more than block_groups groups' output is
// still to go after the first few blocks.
struct LargeFile {
  std::string text;  // as written, CR LF
  std::string file;  // compressed
};

const LargeFile& large_file() {
  static const LargeFile made = [] {
    const std::string text = english_text(20 << 20, 95);
    return LargeFile{with_crlf(text), tolvex_test::file_bytes(huffman_encoder::encode(text, {}))};
  }();
  return made;
}

// TOLVEX_THREADS for each run: one thread, the reference, then two, three
// and unset (every usable core).
constexpr unsigned program_threads[] = {1, 2, 3, 0};

std::string threads_label(unsigned threads) {
  return threads == 0 ? "TOLVEX_THREADS unset" : "TOLVEX_THREADS=" + std::to_string(threads);
}

const std::string too_large = tolvex_test::error_8("out: File too large");
const std::string device_full = tolvex_test::error_8("/dev/full: No space left on device");

// A write that fails after blocks were decoded in groups (the limit past the
// output of the file's first fifth, which in process runs blocks in groups
// with every thread count that the program will have), at a writer block's
// edge, in the last bytes, and on a full device: the bytes on disk, the
// message and the status of every thread count are those of one thread.
TEST(ProgramWithThreads, WriteFailureMidRunAsWithOneThread) {
  const LargeFile& large = large_file();
  const std::string head = large.file.substr(0, large.file.size() / 5);
  ::unsetenv("TOLVEX_THREADS");
  std::size_t head_output = 0;
  for (unsigned threads : program_threads) {
    const unsigned used = threads == 0 ? text_streams::usable_threads() : threads;
    if (used < 2) continue;
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(head, used); });
    ASSERT_GT(seen.grouped_runs, 0u) << threads_label(threads);
    ASSERT_EQ(got.code, tolvex::unexpected_end);
    ASSERT_TRUE(large.text.starts_with(got.output.substr(0, got.output.size() - 8)));
    head_output = got.output.size();
  }
  ASSERT_GT(head_output, 0u);
  constexpr std::size_t writer_block = text_streams::TextWriter::block_size;
  const std::size_t after_groups = head_output / tolvex_test::limit_unit + 3;
  const std::size_t at_block_edge =
      (head_output / writer_block + 2) * writer_block / tolvex_test::limit_unit;
  const std::size_t last_bytes = large.text.size() / tolvex_test::limit_unit - 1;
  struct Case {
    std::string name;
    std::string script;
    std::size_t kept;  // bytes on disk
    std::string err;
  };
  const std::vector<Case> cases = {
      {"limit_after_blocks_in_groups", tolvex_test::limited(after_groups, "out", "in"),
       after_groups * tolvex_test::limit_unit, too_large},
      {"limit_at_a_writer_block_edge", tolvex_test::limited(at_block_edge, "out", "in"),
       at_block_edge * tolvex_test::limit_unit, too_large},
      {"limit_in_the_last_bytes", tolvex_test::limited(last_bytes, "out", "in"),
       last_bytes * tolvex_test::limit_unit, too_large},
      {"full_device", "exec \"$0\" in /dev/full", 0, device_full},
  };
  for (const Case& row : cases) {
    tolvex_test::ScriptOutcome one_thread;
    for (unsigned threads : program_threads) {
      const std::string label = row.name + ", " + threads_label(threads);
      test_support::ScratchDirectory directory;
      test_support::write_file(directory / "in", large.file);
      const tolvex_test::ScriptOutcome got =
          tolvex_test::run_script(directory, row.script, threads, "", false);
      if (threads == 1) {
        one_thread = got;
        EXPECT_EQ(got.status, 248) << label;
        EXPECT_EQ(got.err, row.err) << label;
        EXPECT_EQ(got.output.size(), row.kept) << label;
        EXPECT_TRUE(got.output == large.text.substr(0, row.kept)) << label;
      }
      EXPECT_EQ(got.status, one_thread.status) << label;
      EXPECT_EQ(got.err, one_thread.err) << label;
      EXPECT_EQ(got.output.size(), one_thread.output.size()) << label;
      EXPECT_TRUE(got.output == one_thread.output) << label;
    }
  }
}

// Standard input a regular file with more after the compressed stream: the
// threads read the blocks that decoding needs as they come, one ahead, and
// no further, so the file offset that a later reader of the same
// descriptor starts from is the same for every thread count; and the
// reading ahead must really have run (in process, on the same file).
TEST(ProgramWithThreads, ReadsOfARegularFileAsWithOneThread) {
  const LargeFile& large = large_file();
  const std::string file = large.file + std::string(3 * block_size, 'x');
  for (unsigned threads : {2u, 3u}) {
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    const std::string label = std::to_string(threads) + " threads";
    EXPECT_EQ(got.code, 0) << label;
    EXPECT_TRUE(got.output == large.text) << label;
    EXPECT_GT(seen.read_ahead_runs, 0u) << label;
  }
  std::string one_thread_rest;
  for (unsigned threads : program_threads) {
    test_support::ScratchDirectory directory;
    test_support::write_file(directory / "in", file);
    const tolvex_test::ScriptOutcome got = tolvex_test::run_script(
        directory, "{ \"$0\" >out; status=$?; wc -c >rest; exit $status; } <in", threads, "",
        false);
    EXPECT_EQ(got.status, 0) << threads_label(threads);
    EXPECT_TRUE(got.output == large.text) << threads_label(threads);
    const std::string rest = test_support::read_file(directory / "rest");
    if (threads == 1) {
      one_thread_rest = rest;
      // One thread reads up to the end of the block where the stream ends.
      const std::size_t read = (large.file.size() + block_size - 1) / block_size * block_size;
      EXPECT_EQ(rest, std::to_string(file.size() - read) + "\n");
    }
    EXPECT_EQ(rest, one_thread_rest) << threads_label(threads);
  }
}

// The whole large file in a pipe that stays open (widened, so that reads
// can take whole blocks while the pipe keeps up): the program must end at
// its count with every byte, rather than wait for input it does not need.
TEST(ProgramWithThreads, WholeLargeFileThroughAnOpenPipeEndsAtItsCount) {
  const LargeFile& large = large_file();
  for (unsigned threads : program_threads) {
    test_support::ScratchDirectory directory;
    const tolvex_test::ScriptOutcome got = tolvex_test::run_script(
        directory, "exec \"$0\" >out", threads, large.file, true, "out", 1 << 20);
    EXPECT_EQ(got.status, 0) << threads_label(threads);
    EXPECT_EQ(got.err, "") << threads_label(threads);
    EXPECT_TRUE(got.output == large.text) << threads_label(threads);
  }
}

}  // namespace
