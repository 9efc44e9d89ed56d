// Texts through tolvpack and back through tolvex: the DOS form of the text
// comes back exactly, from files and from pipes, with and without a password.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "huffman_encoder.h"
#include "program_runner.h"
#include "round_trip_texts.h"
#include "tolvpack_texts.h"

namespace {

using namespace tolvpack_test;

struct TripCase {
  std::string name;
  std::string file;                     // the input file's bytes
  std::optional<std::string> password;  // the third argument of both programs
};

void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

std::vector<TripCase> trip_cases() {
  std::vector<TripCase> cases;
  for (test_support::RoundTripText& row : test_support::round_trip_texts())
    cases.push_back({std::move(row.name), std::move(row.file), std::move(row.password)});
  return cases;
}

class TolvpackRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(TolvpackRoundTrip, TolvexGivesBackTheDosText) {
  const TripCase& c = GetParam();
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "text", c.file);
  test_support::RunOptions options;
  options.directory = directory.path();
  std::vector<std::string> password;
  if (c.password) password.push_back(*c.password);

  std::vector<std::string> pack_args = {"text", "packed"};
  pack_args.insert(pack_args.end(), password.begin(), password.end());
  auto packed = test_support::run_program(TOLVPACK_PATH, pack_args, options);
  ASSERT_EQ(packed.err, "");
  ASSERT_EQ(packed.status, 0);
  EXPECT_EQ(test_support::list_directory(directory.path()),
            (std::vector<std::string>{"packed", "text"}));

  std::vector<std::string> expand_args = {"packed", "out"};
  expand_args.insert(expand_args.end(), password.begin(), password.end());
  auto expanded = test_support::run_program(TOLVEX_PATH, expand_args, options);
  EXPECT_EQ(expanded.err, "");
  EXPECT_EQ(expanded.status, 0);
  const std::string expected = dos_form(as_read(c.file));
  std::string output = test_support::read_file(directory / "out");
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);

  // The library gives the same bytes from the text in memory.
  huffman_encoder::EncoderOptions library_options;
  library_options.password = c.password;
  EXPECT_TRUE(
      test_support::read_file(directory / "packed") ==
      huffman_encoder::file_bytes(huffman_encoder::encode(as_read(c.file), library_options)));

  if (c.password) {
    auto wrong =
        test_support::run_program(TOLVEX_PATH, {"packed", "out", *c.password + "x"}, options);
    EXPECT_EQ(wrong.err, "Invalid password (Error 2)\r\n");
    auto missing = test_support::run_program(TOLVEX_PATH, {"packed", "out"}, options);
    EXPECT_EQ(missing.err, "This file requires a password (Error 1)\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Tolvpack, TolvpackRoundTrip, testing::ValuesIn(trip_cases()),
                         [](const auto& row) { return row.param.name; });

// A DOS text file (every LF after a CR) comes back byte for byte.
TEST(TolvpackRoundTrip, DosTextComesBackUnchanged) {
  const std::string file = english_text(200000, 5) + "\x1a trailing bytes after a Ctrl-Z\r\n";
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "text", file);
  test_support::RunOptions options;
  options.directory = directory.path();
  ASSERT_EQ(test_support::run_program(TOLVPACK_PATH, {"text", "packed"}, options).status, 0);
  ASSERT_EQ(test_support::run_program(TOLVEX_PATH, {"packed", "out"}, options).status, 0);
  EXPECT_TRUE(test_support::read_file(directory / "out") == file);
}

// Standard input to standard output, through the memory spool and, past its
// bound, the temporary file; and standard input that is a file already
// partly read, which is reread from where it stood.
TEST(TolvpackRoundTrip, PipesAndStandardStreams) {
  struct PipeCase {
    std::string name;
    std::string file;
  };
  for (const PipeCase& c :
       {PipeCase{"small", english_text(100000, 9)},
        PipeCase{"beyond_the_memory_spool", random_bytes(3000000, 4) + english_text(3000000, 2)}}) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory directory;
    test_support::RunOptions options;
    options.directory = directory.path();
    options.input = c.file;
    auto packed = test_support::run_program(TOLVPACK_PATH, {}, options);
    ASSERT_EQ(packed.err, "");
    ASSERT_EQ(packed.status, 0);
    // tolvex reads a file: the runner would block writing a large standard
    // input while tolvex waits for its large standard output to be read.
    test_support::write_file(directory / "packed", packed.out);
    test_support::RunOptions expand;
    expand.directory = directory.path();
    auto expanded = test_support::run_program(TOLVEX_PATH, {"packed"}, expand);
    EXPECT_EQ(expanded.status, 0);
    EXPECT_TRUE(expanded.out == dos_form(as_read(c.file)));
  }

  test_support::ScratchDirectory directory;
  const std::string file = "0123456789" + english_text(400000, 8);
  test_support::write_file(directory / "text", file);
  test_support::RunOptions options;
  options.directory = directory.path();
  auto packed = test_support::run_program(
      "/bin/sh", {"-c", "{ head -c 10 >/dev/null && exec \"$0\"; } <text >packed", TOLVPACK_PATH},
      options);
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(test_support::run_program(TOLVEX_PATH, {"packed", "out"}, options).status, 0);
  EXPECT_TRUE(test_support::read_file(directory / "out") == dos_form(as_read(file.substr(10))));
}

}  // namespace
