// Whole runs of tolvex on hand-built files: every truncation and random bytes
// end cleanly, a pipe that stays open, a full output, and the password wiped
// from the argument list.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hand_built_files.h"
#include "program_runner.h"
#include "stream_builder.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;
namespace fs = std::filesystem;

TEST(Tolvex, EveryTruncationEndsWithError4AndAPrefix) {
  const std::string full = file_of(3, example_trees_then("10 11 0").byte('\n'));
  const std::string output = "et\r\n";
  for (std::size_t length = 0; length < full.size(); ++length) {
    auto result = test_support::run_program(TOLVEX_PATH, {}, {{}, full.substr(0, length), false});
    EXPECT_EQ(result.status, 252) << length;
    EXPECT_EQ(result.err, error_4) << length;
    EXPECT_EQ(output.compare(0, result.out.size(), result.out), 0) << length;
  }
}

TEST(Tolvex, RandomInputFailsCleanly) {
  // Each run ends with success or one of the decoder's errors, never a signal.
  const std::set<std::string> endings = {"", error_4, error_7};
  std::mt19937 random(20261223);
  for (int run = 0; run < 40; ++run) {
    std::string file(std::uniform_int_distribution<std::size_t>(0, 3000)(random), '\0');
    for (char& byte : file) byte = static_cast<char>(random());
    if (!file.empty() && file[0] == 3) file[0] = 0;
    auto result = test_support::run_program(TOLVEX_PATH, {}, {{}, file, false});
    EXPECT_TRUE(endings.count(result.err)) << run << ": " << result.err;
    EXPECT_EQ(result.status, result.err.empty() ? 0 : result.err == error_4 ? 252 : 249) << run;
  }
}

TEST(Tolvex, EndsOnceTheCountIsUsedUpWhileThePipeStaysOpen) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"count_1", file_of(1, example_trees_then("10")), "e"},
      {"count_3", file_of(3, example_trees_then("10 11 0").byte('\n')), "et\r\n"},
      {"more_bytes_follow", file_of(2, example_trees_then("10 11")) + "\xff\xff", "et"},
  };
  for (const Case& c : cases) {
    // Standard input a pipe whose write end stays open after the bytes.
    test_support::RunOptions options;
    options.input = c.bytes;
    options.keep_input_open = true;
    options.timeout_seconds = 10;
    test_support::RunResult result = test_support::run_program(TOLVEX_PATH, {}, options);
    EXPECT_FALSE(result.timed_out) << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.out, c.output) << c.name;
  }
}

TEST(Tolvex, FullStandardOutputIsError8) {
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "in", plain_file());
  test_support::RunOptions options;
  options.directory = directory.path();
  auto result = test_support::run_program(
      "/bin/sh", {"-c", "exec \"$0\" in >/dev/full", TOLVEX_PATH}, options);
  EXPECT_EQ(result.err, error_8("(standard output): No space left on device"));
  EXPECT_EQ(result.status, 248);
}

TEST(Tolvex, WriteFailureEndsDecodingAtOnce) {
  // A count of 0 (2^32) over 8 Mi bytes of one-bit codes: the failure shows
  // at the first block handed to the full device, not after the whole text.
  BitStream stream;
  stream.bits("0 1 1").byte('a');  // the first tree: escape 0, 'a' 1
  stream.repeat("1", 'a');
  stream.bits("0 1 1").byte('a');  // the context tree of 'a': the same
  stream.repeat("1", 255 - 'a');
  std::string file = file_bytes(header(0, 0) + stream.bytes() + std::string(1 << 20, '\xff'));
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "in", file);
  test_support::RunOptions options;
  options.directory = directory.path();
  auto result = test_support::run_program(TOLVEX_PATH, {"in", "/dev/full"}, options);
  EXPECT_EQ(result.err, error_8("/dev/full: No space left on device"));
  EXPECT_EQ(result.status, 248);
}

TEST(Tolvex, PasswordIsWipedFromTheArgumentList) {
  // A file that never ends (a FIFO held open) keeps the program waiting in
  // the trees, after the password check, so its argument list can be read.
  test_support::ScratchDirectory directory;
  std::string fifo = (directory / "in").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = test_support::start_program(TOLVEX_PATH, {"in", "out", "Key"}, directory.path());
  ASSERT_GT(pid, 0);
  int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string file = password_file("Key").substr(0, 10);  // header, field, first tree bits
  ASSERT_EQ(::write(writer, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  // The field has been checked once the output file exists and the program
  // blocks in its next read; give it a bounded time to get there.
  std::string cmdline;
  for (int tries = 0; tries < 500; ++tries) {
    cmdline = test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.find("Key") == std::string::npos) break;
    ::usleep(10000);
  }
  ::close(writer);
  int status = test_support::wait_for(pid);
  EXPECT_EQ(cmdline.find("Key"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("out"), std::string::npos) << cmdline;
  EXPECT_EQ(status, 252);
}

}  // namespace
