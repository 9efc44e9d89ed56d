// Output written by a thread of its own while decoding goes on: for a file of
// several output blocks, a file system that fills up at any point, a full
// device and input that ends early, every thread count writes the same bytes,
// ends with the same message and status as one thread, and a failed write is
// reported even while the input pipe stays open and silent.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "error_report.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "output_writer.h"
#include "program_runner.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;

constexpr std::size_t output_block = 256 * 1024;  // the writer's block

// Error 8 as a write past the file size limit, a full device or a full file
// system gives it.
const std::string too_large = error_8("out: File too large");
const std::string device_full = error_8("/dev/full: No space left on device");
const std::string file_system_full = error_8("m/out: No space left on device");

// Lines of words, LF-terminated, so that CR LF pairs fall across block edges.
std::string word_lines(std::size_t size) {
  static const char* const words[] = {"river", "stone", "at",  "evening", "the", "of",
                                      "bread", "x",     "and", "lamp",    "I",   "gate"};
  std::mt19937 random(11);
  std::string text;
  while (text.size() < size) {
    std::size_t line = 20 + random() % 60;
    for (std::size_t at = 0; at < line;) {
      std::string word = words[random() % std::size(words)];
      text += word + ' ';
      at += word.size() + 1;
    }
    text.back() = '\n';
  }
  return text;
}

// The text as tolvex writes it: every LF as CR LF.
std::string on_disk(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// A file of about 4.6 output blocks, and the same cut so that about 2.6
// blocks decode before the input ends.
struct Corpus {
  std::string text;       // as written, CR LF
  std::string whole;      // the compressed file
  std::string truncated;  // its first part
};

const Corpus& corpus() {
  static const Corpus made = [] {
    Corpus c;
    std::string text = word_lines(1200 * 1024);
    c.text = on_disk(text);
    c.whole = huffman_encoder::file_bytes(huffman_encoder::encode(text, {}));
    c.truncated = c.whole.substr(0, c.whole.size() * 26 * output_block / 10 / c.text.size());
    return c;
  }();
  return made;
}

// Thread counts each case runs with: one (written in turn), two, and more.
const unsigned thread_counts[] = {1, 2, 4};

// Decoding file in this process, through the writing thread or in one thread.
DecodeOutcome decode_here(const std::string& file, bool write_behind) {
  DecodeOptions options;
  options.write_behind = write_behind;
  return decode_in_process(file, options);
}

TEST(WriteBehind, CutAtEveryLengthAroundTheBlockEdges) {
  // Every cut of the input whose output ends within about 500 bytes of the end of
  // the first, second and third block: the same error at the same byte, the
  // same bytes before it, through the thread as in one thread. (A cut between
  // the CR and LF of a stored pair changes the last bits, so the text itself
  // is no reference for the last bytes.)
  const Corpus& c = corpus();
  const std::size_t per_block = c.whole.size() * output_block / c.text.size();
  for (std::size_t edge = 1; edge <= 3; ++edge) {
    std::size_t shortest = ~std::size_t{0}, longest = 0;
    for (std::size_t length = edge * per_block - 200; length < edge * per_block + 200; ++length) {
      const std::string cut = c.whole.substr(0, length);
      auto alone = decode_here(cut, false);
      ASSERT_EQ(alone.code, tolvex::unexpected_end) << "cut at " << length;
      auto behind = decode_here(cut, true);
      ASSERT_EQ(behind.code, alone.code) << "cut at " << length;
      ASSERT_TRUE(behind.output == alone.output) << "cut at " << length;
      shortest = std::min(shortest, alone.output.size());
      longest = std::max(longest, alone.output.size());
    }
    // The cuts do reach across the block's end.
    EXPECT_LT(shortest, edge * output_block - 100) << edge;
    EXPECT_GT(longest, edge * output_block + 100) << edge;
  }
}

TEST(WriteBehind, FileFillingUpGivesTheSameBytesAndErrorForEveryThreadCount) {
  const Corpus& c = corpus();
  const std::size_t whole_units = c.text.size() / limit_unit + 1;
  struct Case {
    const char* name;
    bool truncated;
    std::size_t units;  // the file size limit in 512-byte blocks
    std::string err;
    int status;
  };
  // What the input that ends early decodes to, with no limit.
  test_support::ScratchDirectory probe;
  ScriptOutcome early = run_script(probe, "exec \"$0\" /dev/stdin out", 1, c.truncated, false);
  ASSERT_EQ(early.err, error_4);
  ASSERT_EQ(early.output, c.text.substr(0, early.output.size()));
  ASSERT_GT(early.output.size(), 2 * output_block + output_block / 4);
  ASSERT_LT(early.output.size(), 3 * output_block);
  const std::size_t early_units = early.output.size() / limit_unit;
  const std::vector<Case> cases = {
      {"one_unit", false, 1, too_large, 248},
      {"exactly_one_block", false, output_block / limit_unit, too_large, 248},
      {"inside_the_fourth_block", false, 3 * output_block / limit_unit + 3, too_large, 248},
      {"inside_the_last_bytes", false, whole_units - 2, too_large, 248},
      {"room_for_all", false, whole_units + 1, "", 0},
      // A full block failed before the input ended: that failure ends the run.
      {"early_end_after_a_failed_block", true, output_block / limit_unit + 100, too_large, 248},
      // The last bytes, written at the end, fail after the end is reported:
      // both messages, the status of the first.
      {"early_end_then_last_bytes_fail", true, early_units - 4, error_4 + too_large, 252},
      {"early_end_with_room", true, early_units + 2, error_4, 252},
  };
  for (const Case& row : cases) {
    const std::string& input = row.truncated ? c.truncated : c.whole;
    const std::string& full = row.truncated ? early.output : c.text;
    const std::size_t kept = std::min(row.units * limit_unit, full.size());
    for (unsigned threads : thread_counts) {
      test_support::ScratchDirectory directory;
      ScriptOutcome got = run_script(directory, limited(row.units), threads, input, false);
      EXPECT_EQ(got.status, row.status) << row.name << ", threads " << threads;
      EXPECT_EQ(got.err, row.err) << row.name << ", threads " << threads;
      EXPECT_EQ(got.output.size(), kept) << row.name << ", threads " << threads;
      EXPECT_TRUE(got.output == full.substr(0, kept)) << row.name << ", threads " << threads;
    }
  }
}

TEST(WriteBehind, FullDeviceIsError8ForEveryThreadCount) {
  for (unsigned threads : thread_counts) {
    test_support::ScratchDirectory directory;
    ScriptOutcome got =
        run_script(directory, "exec \"$0\" /dev/stdin /dev/full", threads, corpus().whole, false);
    EXPECT_EQ(got.status, 248) << threads;
    EXPECT_EQ(got.err, device_full) << threads;
  }
}

TEST(WriteBehind, FailedBlockIsReportedWhileThePipeStaysOpen) {
  // The input stops after about 2.6 blocks and its pipe stays open: the
  // second block's write fails, and that must end the run rather than a wait
  // for input that never comes.
  const Corpus& c = corpus();
  const std::size_t units = output_block / limit_unit + 100;
  for (unsigned threads : thread_counts) {
    test_support::ScratchDirectory directory;
    ScriptOutcome got = run_script(directory, limited(units), threads, c.truncated, true);
    EXPECT_EQ(got.status, 248) << threads;
    EXPECT_EQ(got.err, too_large) << threads;
    EXPECT_TRUE(got.output == c.text.substr(0, units * limit_unit)) << threads;
  }
}

TEST(WriteBehind, WholeFileThroughAnOpenPipeEndsAtItsCount) {
  const Corpus& c = corpus();
  for (unsigned threads : thread_counts) {
    test_support::ScratchDirectory directory;
    ScriptOutcome got = run_script(directory, "exec \"$0\" >out", threads, c.whole, true);
    EXPECT_EQ(got.status, 0) << threads;
    EXPECT_EQ(got.err, "") << threads;
    EXPECT_TRUE(got.output == c.text) << threads;
  }
}

TEST(WriteBehind, SmallFileSystemFillingUp) {
  // A real file system that runs out of room: a 512 KiB tmpfs mounted in a
  // mount namespace of the run's own (root only).
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  test_support::ScratchDirectory probe;
  if (run_script(probe, "unshare -m sh -c 'mkdir m && mount -t tmpfs -o size=512k t m'", 1, "",
                 false)
          .status != 0)
    GTEST_SKIP() << "no mount namespace here";
  std::string one_thread_output;
  for (unsigned threads : thread_counts) {
    test_support::ScratchDirectory directory;
    ScriptOutcome got = run_script(
        directory,
        "mkdir m && exec unshare -m sh -c 'mount -t tmpfs -o size=512k t m && \"$0\" /dev/stdin "
        "m/out; s=$?; cp m/out copied; exit $s' \"$0\"",
        threads, corpus().whole, false, "copied");
    EXPECT_EQ(got.status, 248) << threads;
    EXPECT_EQ(got.err, file_system_full) << threads;
    EXPECT_GT(got.output.size(), 0u) << threads;
    EXPECT_LT(got.output.size(), corpus().text.size()) << threads;
    EXPECT_TRUE(got.output == corpus().text.substr(0, got.output.size())) << threads;
    if (threads == 1) one_thread_output = got.output;
    EXPECT_EQ(got.output.size(), one_thread_output.size()) << threads;
  }
}

// A file of many MiB (about fifty output blocks), whole and cut, from a file
// and from a pipe: every thread count writes the bytes one thread writes.
TEST(WriteBehind, LargeFileGivesTheSameBytesForEveryThreadCount) {
  const std::string text = word_lines(12 << 20);
  const std::string file = huffman_encoder::file_bytes(huffman_encoder::encode(text, {}));
  const std::string expected = on_disk(text);
  struct Input {
    const char* name;
    std::string bytes;
    std::string err;
    int status;
  };
  const std::vector<Input> inputs = {
      {"whole", file, "", 0},
      {"cut", file.substr(0, file.size() / 2 + 12345), error_4, 252},
  };
  std::vector<unsigned> counts(std::begin(thread_counts), std::end(thread_counts));
  counts.push_back(std::max(4u, std::thread::hardware_concurrency()));
  for (const Input& input : inputs) {
    std::string one_thread;
    for (unsigned threads : counts) {
      ::setenv("TOLVEX_THREADS", std::to_string(threads).c_str(), 1);
      test_support::ScratchDirectory directory;
      test_support::write_file(directory / "in", input.bytes);
      test_support::RunOptions options;
      options.directory = directory.path();
      // From the file, and from a pipe (reads of what the pipe holds).
      auto from_file = test_support::run_program(TOLVEX_PATH, {"in", "out"}, options);
      std::string file_output = test_support::read_file(directory / "out");
      auto from_pipe = test_support::run_program(
          "/bin/sh", {"-c", "cat in | \"$0\" >piped", TOLVEX_PATH}, options);
      std::string pipe_output = test_support::read_file(directory / "piped");
      for (const auto* result : {&from_file, &from_pipe}) {
        EXPECT_EQ(result->status, input.status) << input.name << ", " << threads << " threads";
        EXPECT_EQ(result->err, input.err) << input.name << ", " << threads << " threads";
      }
      if (threads == 1) one_thread = file_output;
      EXPECT_TRUE(file_output == one_thread) << input.name << ", " << threads << " threads";
      EXPECT_TRUE(pipe_output == one_thread) << input.name << ", " << threads << " threads";
    }
    ::unsetenv("TOLVEX_THREADS");
    EXPECT_TRUE(input.status == 0 ? one_thread == expected
                                  : expected.compare(0, one_thread.size(), one_thread) == 0)
        << input.name;
  }
}

}  // namespace
