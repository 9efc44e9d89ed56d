// Parts decoded on several threads against the bit-by-bit decoder: with
// parts of a few hundred bytes (a build of the decoder for tests), files of
// every coding shape, read whole or in small pieces, cut at every length,
// must give the same bytes, the same error at the same point and leave the
// same bits unread for 2, 3 and all usable threads; then the built program
// on a file of many MiB with every thread count.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "code_tables.h"
#include "decoding_loop.h"
#include "error_report.h"
#include "front_end.h"
#include "huffman_encoder.h"
#include "node_store.h"
#include "packet_feed.h"
#include "program_runner.h"
#include "thread_count.h"
#include "tolvex_run.h"
#include "tree_reader.h"

namespace {

using tolvex::CodeTables;

// Sets TOLVEX_THREADS for as long as it lives.
class ThreadCap {
 public:
  explicit ThreadCap(unsigned threads) {
    ::setenv(tolvex::thread_cap_variable, std::to_string(threads).c_str(), 1);
  }
  ~ThreadCap() { ::unsetenv(tolvex::thread_cap_variable); }
};

// What a run of the decoder ends with.
struct Ending {
  int code = 0;              // error code; 0 when the count was used up
  std::string output;        // the bytes written
  std::size_t unread = 0;    // bits taken from the input and not used
  bool operator==(const Ending&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ending& e) {
  return os << "code " << e.code << ", " << e.output.size() << " bytes, " << e.unread
            << " bits unread";
}

// Decodes file (whole from memory, or in reads of piece bytes when piece is
// not 0) with the tables (and threads up to the cap) or bit by bit.
Ending decode(const std::string& file, bool tables, std::size_t piece = 0) {
  int input_fd;
  if (piece == 0) {
    input_fd = ::memfd_create("tolvex-threads-in", MFD_CLOEXEC);
    EXPECT_EQ(::write(input_fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::lseek(input_fd, 0, SEEK_SET);
  } else {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < file.size(); at += piece) pieces.push_back(file.substr(at, piece));
    input_fd = test_support::feed_pieces(pieces);
  }
  int output_fd = ::memfd_create("tolvex-threads-out", MFD_CLOEXEC);
  Ending ending;
  CodeTables::set_enabled(tables);
  {
    tolvex::TolvexState state;
    state.input_stream =
        std::make_unique<text_streams::TextReader>(input_fd, text_streams::ReadRule::crlf_only);
    state.bits = tolvex::BitReader(state.input_stream.get());
    state.output_stream = std::make_unique<text_streams::TextWriter>(output_fd, false);
    state.decoded.attach(state.output_stream.get(), tables);
    try {
      tolvex::read_header(state);
      tolvex::allocate_node_store(state.node_store);
      tolvex::read_all_trees(state);
      tolvex::decode_text(state);
    } catch (const tolvex::ProgramEnd& end) {
      ending.code = end.code;
    }
    EXPECT_TRUE(state.decoded.drain());
    ending.unread = state.input_stream->buffered().size() * 8 + state.bits.bits_left();
  }
  CodeTables::set_enabled(true);
  off_t size = ::lseek(output_fd, 0, SEEK_END);
  ending.output.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(::pread(output_fd, ending.output.data(), ending.output.size(), 0), size);
  ::close(output_fd);
  return ending;
}

// Thread counts each file runs with: two, three and all that are usable.
std::vector<unsigned> thread_counts() {
  ::unsetenv(tolvex::thread_cap_variable);
  return {2, 3, tolvex::usable_threads()};
}

// Words in lines: codes of 2 to 12 bits, the shape of English text.
std::string prose(std::size_t size, unsigned seed) {
  static const char* const words[] = {"and", "the", "of", "lamp", "over", "stone", "quiet",
                                      "x",   "Zq",  "7", "river", "(a)", "--", "gate"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    text += random() % 11 == 0 ? "\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string random_bytes(std::size_t size, unsigned seed, unsigned spread) {
  std::mt19937 random(seed);
  std::geometric_distribution<unsigned> skew(1.0 / spread);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(spread >= 256 ? random() : skew(random));
  return bytes;
}

std::string compressed(const std::string& text, unsigned first_symbols = 256,
                       unsigned context_symbols = 256) {
  huffman_encoder::EncoderOptions options;
  options.first_symbols = first_symbols;
  options.context_symbols = context_symbols;
  return huffman_encoder::file_bytes(huffman_encoder::encode(text, options));
}

struct Shape {
  std::string name;
  std::function<std::string()> file;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

std::vector<Shape> shapes() {
  return {
      {"prose", [] { return compressed(prose(40000, 1)); }},
      // 8-bit codes over all bytes: guessed parts start out of step.
      {"uniform_bytes", [] { return compressed(random_bytes(12000, 2, 256)); }},
      // Codes far longer than a table window.
      {"skewed_bytes", [] { return compressed(random_bytes(30000, 3, 3)); }},
      // Every byte an escape and 8 literal bits.
      {"all_literal", [] { return compressed(prose(9000, 4), 0, 0); }},
      // One-bit codes: eight bytes for every input byte, parts out of room.
      {"one_byte_runs", [] { return compressed(std::string(60000, 'a') + "b" + std::string(60000, 'a')); }},
      // The count ends the text well before its codes do.
      {"count_before_the_end", [] {
         std::string stream = huffman_encoder::encode(prose(30000, 5), {});
         stream[3] = 0x30;  // count 0x00003039.. of 0x7530
         stream[4] = 0x39;
         return huffman_encoder::file_bytes(stream);
       }},
      // The input ends in the middle of the coded text.
      {"cut_in_the_text", [] {
         std::string file = compressed(prose(40000, 6));
         return file.substr(0, file.size() * 2 / 3);
       }},
  };
}

class ThreadedPartsMatchBitByBit : public testing::TestWithParam<Shape> {};

TEST_P(ThreadedPartsMatchBitByBit, ForEveryThreadCountAndReadSize) {
  const std::string file = GetParam().file();
  const std::uint64_t before = CodeTables::threaded_blocks();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1500}, std::size_t{333}}) {
    // What is left buffered depends on the reads, so the reference reads the same.
    const Ending reference = decode(file, false, piece);
    for (unsigned threads : thread_counts()) {
      ThreadCap cap(threads);
      Ending got = decode(file, true, piece);
      EXPECT_EQ(got, reference) << threads << " threads, pieces of " << piece;
      EXPECT_TRUE(got.output == reference.output) << threads << " threads, pieces of " << piece;
    }
  }
  if (tolvex::usable_threads() > 1) {
    EXPECT_GT(CodeTables::threaded_blocks(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadedPartsMatchBitByBit, testing::ValuesIn(shapes()),
                         [](const testing::TestParamInfo<Shape>& param) { return param.param.name; });

TEST(ThreadedParts, FileCutAtEveryLength) {
  const std::string file = compressed(prose(9000, 7));
  const unsigned threads = tolvex::usable_threads();
  const std::uint64_t before = CodeTables::threaded_blocks();
  for (std::size_t length = 0; length <= file.size(); ++length) {
    const std::string cut = file.substr(0, length);
    const Ending reference = decode(cut, false);
    ThreadCap cap(threads);
    Ending got = decode(cut, true);
    ASSERT_EQ(got, reference) << "cut at " << length;
    ASSERT_TRUE(got.output == reference.output) << "cut at " << length;
  }
  if (threads > 1) {
    EXPECT_GT(CodeTables::threaded_blocks(), before);
  }
}

// The built program, with its usual part sizes, on a file of many MiB.
TEST(ThreadedParts, ProgramGivesTheSameBytesForEveryThreadCount) {
  const std::string text = prose(12 << 20, 8);
  const std::string file = compressed(text);
  std::string expected;
  for (char c : text) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  struct Input {
    const char* name;
    std::string bytes;
    std::string err;
    int status;
  };
  const std::vector<Input> inputs = {
      {"whole", file, "", 0},
      {"cut", file.substr(0, file.size() / 2 + 12345), tolvex_test::error_4, 252},
  };
  std::vector<unsigned> counts = thread_counts();
  counts.insert(counts.begin(), 1);
  for (const Input& input : inputs) {
    std::string one_thread;
    for (unsigned threads : counts) {
      ThreadCap cap(threads);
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
    EXPECT_TRUE(input.status == 0 ? one_thread == expected
                                  : expected.compare(0, one_thread.size(), one_thread) == 0)
        << input.name;
  }
}

}  // namespace
