// The passes in parts give the single pass's stream exactly: for every file
// of the round-trip corpora, read where it lies (CR LF rule), from a text
// file (the spool) and from memory, on 1, 2, 3 and the most threads, with
// parts so small that their starts fall on every bit offset and split CR LF
// pairs; a file that changes between the passes is found; and the program
// writes the same bytes whatever TOLVEX_THREADS says, from files and pipes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "code_construction.h"
#include "huffman_encoder.h"
#include "parallel_passes.h"
#include "program_runner.h"
#include "symbol_counts.h"
#include "thread_count.h"
#include "tolvpack_texts.h"
#include "tree_serialisation.h"
#include "work_pool.h"

namespace {

using namespace tolvpack_test;
using huffman_encoder::PartedText;
using huffman_encoder::PassResult;

// The thread counts every comparison runs on.
std::vector<unsigned> thread_counts() {
  return {1, 2, 3, std::max(4u, text_streams::usable_processors())};
}

// One pool per thread count, shared by the tests.
text_streams::WorkPool& pool_of(unsigned threads) {
  static std::vector<std::unique_ptr<text_streams::WorkPool>> pools(64);
  auto& pool = pools.at(threads);
  if (!pool) pool = std::make_unique<text_streams::WorkPool>(threads);
  return *pool;
}

// A file opened for reading, closed at the end.
struct OpenFile {
  explicit OpenFile(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// What the passes in parts made of a text: its counts and the whole stream
// (no password), or how a pass failed.
struct PartedRun {
  PassResult count_result;
  PassResult code_result;
  std::unique_ptr<huffman_encoder::SymbolCounts> counts =
      std::make_unique<huffman_encoder::SymbolCounts>();
  std::string stream;
  std::vector<std::uint64_t> part_bits;  // where each part's codes start
};

// Runs both passes in parts; between them, between_passes may change the
// file. The stream is taken as the coding pass hands it over, or in the
// file's form (every LF as CR LF) when file_form is set; the sink fails
// from its write number failing_write on (0: never).
PartedRun run_in_parts(const PartedText& text, unsigned threads,
                       const std::function<void()>& between_passes = {}, bool file_form = false,
                       std::size_t failing_write = 0) {
  PartedRun run;
  text_streams::WorkPool& pool = pool_of(threads);
  run.count_result = huffman_encoder::count_parts(pool, text, *run.counts);
  if (run.count_result.outcome != PassResult::done) return run;
  if (between_passes) between_passes();
  huffman_encoder::CodePlan plan = huffman_encoder::build_code_plan(*run.counts, {});
  huffman_encoder::BitWriter out([&](std::string_view block) {
    run.stream.append(file_form ? huffman_encoder::file_bytes(block) : std::string(block));
    return true;
  });
  huffman_encoder::write_header(out, run.counts->length, 0, std::nullopt);
  huffman_encoder::serialise_trees(plan, out);
  std::size_t writes = 0;
  huffman_encoder::StreamSink sink{
      [&](iovec* pieces, std::size_t count) {
        if (++writes == failing_write || (failing_write != 0 && writes > failing_write))
          return false;
        for (std::size_t k = 0; k < count; ++k)
          run.stream.append(static_cast<char*>(pieces[k].iov_base), pieces[k].iov_len);
        return true;
      },
      file_form};
  run.code_result =
      huffman_encoder::code_parts(pool, text, plan, run.counts->length, out, sink, &run.part_bits);
  out.finish();
  return run;
}

// The part sizes tried on a text of size bytes: small ones (every bit
// offset, every split of a line end) where they give few enough parts, and
// ones near the program's.
std::vector<std::size_t> part_sizes_for(std::size_t size) {
  std::vector<std::size_t> sizes;
  for (std::size_t part_size : {2u, 3u, 5u, 8u, 13u, 100u, 4093u, 65536u, 1048576u})
    if (size / part_size <= 20000) sizes.push_back(part_size);
  return sizes;
}

// How a test hands the text to the passes.
enum class Source { file_with_line_ends, text_file, memory };

TEST(TolvpackParts, EveryFileGivesTheSingleStream) {
  test_support::ScratchDirectory directory;
  for (const NamedFile& file : round_trip_files()) {
    const std::string text = as_read(file.bytes);
    const std::string expected = huffman_encoder::encode(text, {});
    auto expected_counts = std::make_unique<huffman_encoder::SymbolCounts>();
    huffman_encoder::count_bytes(*expected_counts,
                                 reinterpret_cast<const unsigned char*>(text.data()), text.size());
    test_support::write_file(directory / "file", file.bytes);
    test_support::write_file(directory / "text", text);
    OpenFile raw(directory / "file"), translated(directory / "text");
    ASSERT_GE(raw.fd, 0);
    ASSERT_GE(translated.fd, 0);
    for (Source source : {Source::file_with_line_ends, Source::text_file, Source::memory}) {
      PartedText parted;
      if (source == Source::file_with_line_ends) {
        parted.fd = raw.fd;
        parted.size = file.bytes.size();
        parted.crlf_rule = true;
      } else {
        parted.fd = translated.fd;
        parted.size = text.size();
        if (source == Source::memory) parted.memory = text.data();
      }
      for (std::size_t part_size : part_sizes_for(parted.size)) {
        parted.part_size = part_size;
        for (unsigned threads : thread_counts()) {
          SCOPED_TRACE(file.name + ", source " + std::to_string(static_cast<int>(source)) +
                       ", parts of " + std::to_string(part_size) + ", " + std::to_string(threads) +
                       " threads");
          PartedRun run = run_in_parts(parted, threads);
          ASSERT_EQ(run.count_result.outcome, PassResult::done);
          ASSERT_EQ(run.code_result.outcome, PassResult::done);
          EXPECT_EQ(run.counts->length, expected_counts->length);
          EXPECT_EQ(run.counts->first_byte, expected_counts->first_byte);
          EXPECT_TRUE(run.counts->pairs == expected_counts->pairs);
          ASSERT_EQ(run.stream.size(), expected.size());
          ASSERT_TRUE(run.stream == expected);
        }
      }
    }
  }
}

// Parts of 2 to 40 bytes of prose in DOS lines: in each run the parts start
// at all eight bit offsets, and among the runs the file's parts end between
// a CR and its LF, on a lone CR, and between the two CRs of CR CR LF.
TEST(TolvpackParts, BoundariesOnEveryBitOffsetAndInsideLineEnds) {
  std::string file = english_text(30000, 17);
  for (std::size_t at = 500; at < file.size(); at += 701)
    file.insert(at, at % 2 ? "\r\r\n" : "\rx");
  const std::string text = as_read(file);
  const std::string expected = huffman_encoder::encode(text, {});
  const std::string expected_file = huffman_encoder::file_bytes(expected);
  ASSERT_GT(expected_file.size(), expected.size() + 20);  // LFs to expand
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "file", file);
  OpenFile raw(directory / "file");
  ASSERT_GE(raw.fd, 0);
  std::size_t pairs_split = 0, lone_crs_ending_parts = 0, cr_cr_lf_split = 0;
  for (std::size_t part_size = 2; part_size <= 40; ++part_size) {
    for (std::size_t end = part_size; end < file.size(); end += part_size) {
      if (file[end - 1] != '\r') continue;
      if (file[end] == '\n')
        ++pairs_split;
      else
        ++lone_crs_ending_parts;
      if (file[end] == '\r' && file[end + 1] == '\n') ++cr_cr_lf_split;
    }
    PartedText parted;
    parted.fd = raw.fd;
    parted.size = file.size();
    parted.crlf_rule = true;
    parted.part_size = part_size;
    for (unsigned threads : thread_counts()) {
      SCOPED_TRACE("parts of " + std::to_string(part_size) + ", " + std::to_string(threads) +
                   " threads");
      PartedRun run = run_in_parts(parted, threads);
      ASSERT_EQ(run.code_result.outcome, PassResult::done);
      ASSERT_TRUE(run.stream == expected);
      // In the file's form, the LF that a part's shifted bytes make and the
      // one made of the byte two parts share go out as CR LF alike.
      PartedRun file_run = run_in_parts(parted, threads, {}, true);
      ASSERT_EQ(file_run.code_result.outcome, PassResult::done);
      ASSERT_TRUE(file_run.stream == expected_file);
      std::bitset<8> offsets;
      for (std::uint64_t bit : run.part_bits) offsets.set(bit % 8);
      EXPECT_TRUE(offsets.all()) << offsets;
    }
  }
  EXPECT_GT(pairs_split, 100u);
  EXPECT_GT(lone_crs_ending_parts, 10u);
  EXPECT_GT(cr_cr_lf_split, 10u);
}

// A file that is not the one counted: shorter, longer, or with fewer bytes
// of text (a CR LF pair where two bytes stood), each found by the coding pass.
TEST(TolvpackParts, AFileChangedBetweenThePassesIsFound) {
  const std::string file = english_text(200000, 4);
  struct ChangeCase {
    std::string name;
    std::string changed;  // the file's bytes for the coding pass
  };
  for (const ChangeCase& c : {ChangeCase{"shorter", file.substr(0, file.size() - 1000)},
                              ChangeCase{"longer", file + "more"},
                              ChangeCase{"fewer_bytes_of_text", "\r\n" + file.substr(2)}}) {
    test_support::ScratchDirectory directory;
    test_support::write_file(directory / "file", file);
    OpenFile raw(directory / "file");
    ASSERT_GE(raw.fd, 0);
    PartedText parted;
    parted.fd = raw.fd;
    parted.size = file.size();
    parted.crlf_rule = true;
    parted.part_size = 65536;
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads");
      test_support::write_file(directory / "file", file);
      PartedRun run = run_in_parts(parted, threads, [&] {
        // Rewritten in place: the open descriptor reads the new bytes.
        test_support::write_file(directory / "file", c.changed);
      });
      ASSERT_EQ(run.count_result.outcome, PassResult::done);
      EXPECT_EQ(run.code_result.outcome, PassResult::changed);
    }
  }
  // A file that grew before the counting pass ended is found by that pass.
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "file", file + "grown");
  OpenFile raw(directory / "file");
  PartedText parted;
  parted.fd = raw.fd;
  parted.size = file.size();
  parted.crlf_rule = true;
  parted.part_size = 65536;
  EXPECT_EQ(run_in_parts(parted, 2).count_result.outcome, PassResult::changed);
}

// A sink that fails ends the pass with write_failed, at its first write and
// at a later one, on every thread count, and every thread stops: parts
// waiting for their slot or their start are let go.
TEST(TolvpackParts, AFailingSinkEndsThePass) {
  const std::string text = english_text(300000, 9);
  PartedText parted;
  parted.memory = text.data();
  parted.size = text.size();
  parted.part_size = 1024;  // more parts than one write takes
  for (std::size_t failing_write : {1u, 2u, 5u}) {
    for (unsigned threads : thread_counts()) {
      SCOPED_TRACE("write " + std::to_string(failing_write) + " fails, " + std::to_string(threads) +
                   " threads");
      PartedRun run = run_in_parts(parted, threads, {}, false, failing_write);
      ASSERT_EQ(run.count_result.outcome, PassResult::done);
      EXPECT_EQ(run.code_result.outcome, PassResult::write_failed);
    }
  }
}

// The program on texts large enough for threads: the same file whatever
// the thread cap, from a file and from a pipe (memory spool and temporary
// file), equal to the library's stream, and expanded back by tolvex.
TEST(TolvpackParts, TheProgramWritesTheSameBytesOnEveryThreadCount) {
  struct ProgramCase {
    std::string name;
    std::string file;
    bool piped;
  };
  std::string line_ends;
  for (int k = 0; line_ends.size() < 3500000; ++k)
    line_ends += std::string(static_cast<std::size_t>(k % 251), 'q') + (k % 3 ? "\r\n" : "\r") +
                 (k % 5 ? "" : "\r\r\n");
  for (const ProgramCase& c :
       {ProgramCase{"prose_file", english_text(5000000, 21), false},
        ProgramCase{"line_ends_file", line_ends, false},
        ProgramCase{"random_and_prose_file", random_bytes(1500000, 5) + english_text(1500000, 6),
                    false},
        ProgramCase{"prose_pipe_in_memory", english_text(3000000, 22), true},
        ProgramCase{"prose_pipe_through_a_file", english_text(7000000, 23), true}}) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory directory;
    test_support::write_file(directory / "text", c.file);
    const std::string expected =
        huffman_encoder::file_bytes(huffman_encoder::encode(as_read(c.file), {}));
    for (unsigned threads : thread_counts()) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      test_support::RunOptions options;
      options.directory = directory.path();
      const std::string cap = "TOLVEX_THREADS=" + std::to_string(threads);
      test_support::RunResult packed;
      if (c.piped) {
        options.input = c.file;
        packed = test_support::run_program("/usr/bin/env", {cap, TOLVPACK_PATH}, options);
      } else {
        packed = test_support::run_program("/usr/bin/env", {cap, TOLVPACK_PATH, "text", "packed"},
                                           options);
        packed.out = test_support::read_file(directory / "packed");
      }
      ASSERT_EQ(packed.err, "");
      ASSERT_EQ(packed.status, 0);
      ASSERT_EQ(packed.out.size(), expected.size());
      ASSERT_TRUE(packed.out == expected);
    }
    test_support::write_file(directory / "packed", expected);
    test_support::RunOptions options;
    options.directory = directory.path();
    ASSERT_EQ(test_support::run_program(TOLVEX_PATH, {"packed", "out"}, options).status, 0);
    EXPECT_TRUE(test_support::read_file(directory / "out") == dos_form(as_read(c.file)));
  }
}

// With threads, a failed write still ends the run with error 8 and leaves
// no output.
TEST(TolvpackParts, AFailedWriteIsReportedWithThreads) {
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "text", english_text(4000000, 30));
  test_support::RunOptions options;
  options.directory = directory.path();
  auto packed = test_support::run_program(
      "/usr/bin/env", {"TOLVEX_THREADS=4", TOLVPACK_PATH, "text", "/dev/full"}, options);
  EXPECT_EQ(packed.err,
            "Cannot write output file /dev/full: No space left on device (Error 8)\r\n");
  EXPECT_EQ(packed.status, 248);
}

}  // namespace
