// The command line, the header and the password check of tolvex as a black
// box: which streams are used, every message with its exit status, and what
// happens to the files on each path (an existing output untouched by every
// run that ends before its first decoded byte).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "stream_builder.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;
namespace fs = std::filesystem;

// The bit stream that decodes to "et\n": the example first tree, escape-only
// context trees, then 'e' (10), 't' (11) and a literal LF after the first
// tree's escape (0).
std::string body() {
  BitStream stream;
  stream.bits(example_first_tree);
  escape_only_context_trees(stream);
  stream.bits("10 11 0").byte('\n');
  return stream.bytes();
}
const std::string decoded = "et\r\n";

std::string plain_file() { return file_bytes(header(0, 3) + body()); }
std::string password_file(const std::string& password, unsigned count = 3) {
  return file_bytes(header(3, count) + password_field(password) + body());
}

// clang-format off
std::vector<RunCase> argument_cases() {
  return {
      {"no_arguments_use_standard_streams", {}, std::nullopt, plain_file(), decoded, "", 0,
       std::nullopt},
      {"one_argument_writes_standard_output", {"in"}, plain_file(), "", decoded, "", 0,
       std::nullopt},
      {"two_arguments_write_the_file", {"in", "out"}, plain_file(), "", "", "", 0, decoded},
      {"four_arguments_give_the_usage_line", {"in", "out", "pw", "x"}, plain_file(), "", "",
       usage_line, 255, std::nullopt},
      {"five_arguments_give_the_usage_line", {"in", "out", "pw", "x", "y"}, plain_file(), "", "",
       usage_line, 255, std::nullopt},
      {"empty_input_is_error_4", {"in", "out"}, "", "", "", error_4, 252, ""},
      {"input_ending_in_the_count_is_error_4", {"in", "out"}, std::string("\0\0\0", 3), "", "",
       error_4, 252, ""},
      {"missing_input_after_output_created", {"missing", "out"}, std::nullopt, "", "",
       error_5("missing: No such file or directory"), 251,
       ""},
      {"missing_input_alone", {"missing"}, std::nullopt, "", "",
       error_5("missing: No such file or directory"), 251, std::nullopt},
      // A name longer than any fixed message buffer is given whole.
      {"long_missing_name_given_whole", {std::string(200, 'n'), "out"}, std::nullopt, "", "",
       error_5(std::string(200, 'n') + ": No such file or directory"), 251, ""},
      {"directory_as_input", {".", "out"}, std::nullopt, "", "",
       error_5(".: Is a directory"), 251, ""},
      {"output_in_missing_directory", {"in", "no/out"}, plain_file(), "", "",
       error_6("no/out: No such file or directory"), 250,
       std::nullopt},
      {"directory_as_output", {"in", "."}, plain_file(), "", "",
       error_6(".: Is a directory"), 250, std::nullopt},
      {"read_only_output_kept", {"in", "out"}, plain_file(), "", "",
       error_6("out: Permission denied"), 250, "keep\r\n",
       [](const fs::path& dir) {
         test_support::write_file(dir / "out", "keep\r\n");
         fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::group_read);
       }},
      {"existing_output_emptied_then_written", {"in", "out"}, plain_file(), "", "", "", 0, decoded,
       [](const fs::path& dir) { test_support::write_file(dir / "out", "old contents\r\n"); }},
      {"same_name_for_input_and_output", {"in", "in"}, plain_file(), "", "", error_9("in"), 247,
       std::nullopt, nullptr, plain_file()},
      {"output_linked_to_the_input", {"in", "out"}, plain_file(), "", "", error_9("in and out"), 247,
       plain_file(), [](const fs::path& dir) { fs::create_symlink("in", dir / "out"); },
       plain_file()},
      {"output_hard_linked_to_the_input", {"in", "out"}, plain_file(), "", "",
       error_9("in and out"), 247,
       plain_file(), [](const fs::path& dir) { fs::create_hard_link(dir / "in", dir / "out"); },
       plain_file()},
      {"full_device_as_output", {"in", "/dev/full"}, plain_file(), "", "",
       error_8("/dev/full: No space left on device"), 248,
       std::nullopt},
      // The decoded prefix still goes out after error 4; its failed write is told too.
      {"error_4_then_a_failed_write", {"in", "/dev/full"}, file_bytes(header(0, 1000) + body()), "",
       "", error_4 + error_8("/dev/full: No space left on device"), 252, std::nullopt},
  };
}
// clang-format on

class ArgumentTest : public testing::TestWithParam<RunCase> {};
TEST_P(ArgumentTest, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Tolvex, ArgumentTest, testing::ValuesIn(argument_cases()), case_name);

// clang-format off
std::vector<RunCase> password_cases() {
  const std::string key = password_file("Key");
  return {
      {"correct", {"in", "out", "Key"}, key, "", "", "", 0, decoded},
      {"missing_with_two_arguments", {"in", "out"}, key, "", "", error_1, 255, ""},
      {"missing_with_one_argument", {"in"}, key, "", "", error_1, 255, std::nullopt},
      {"missing_on_standard_input", {}, std::nullopt, key, "", error_1, 255, std::nullopt},
      {"missing_before_a_cut_field", {"in", "out"}, file_bytes(header(3, 3)), "", "", error_1, 255,
       ""},
      {"wrong_character", {"in", "out", "Kez"}, key, "", "", error_2, 254, ""},
      {"other_case", {"in", "out", "key"}, key, "", "", error_2, 254, ""},
      {"one_shorter", {"in", "out", "Ke"}, key, "", "", error_2, 254, ""},
      {"one_longer", {"in", "out", "Keys"}, key, "", "", error_2, 254, ""},
      {"empty_against_empty_field", {"in", "out", ""}, password_file(""), "", "", "", 0, decoded},
      {"empty_against_stored", {"in", "out", ""}, key, "", "", error_2, 254, ""},
      {"given_against_empty_field", {"in", "out", "Key"}, password_file(""), "", "", error_2, 254,
       ""},
      {"field_cut_before_its_zero", {"in", "out", "Key"},
       file_bytes(header(3, 3) + password_field("Key").substr(0, 3)), "", "", error_3, 253, ""},
      {"count_cut_short", {"in", "out", "Key"}, std::string("\x03\x00", 2), "", "", error_3, 253,
       ""},
      {"ignored_for_type_0", {"in", "out", "Key"}, plain_file(), "", "", "", 0, decoded},
      {"ignored_for_type_7", {"in", "out", "Key"}, file_bytes(header(7, 3) + body()), "", "", "", 0,
       decoded},
      // X (88) is stored as byte 26, which is data in a compressed file.
      {"holding_an_X", {"in", "out", "aXb"}, password_file("aXb"), "", "", "", 0, decoded},
      {"holding_bytes_that_store_as_CR_and_LF", {"in", "out", "\xb0P"}, password_file("\xb0P"), "",
       "", "", 0, decoded},
  };
}
// clang-format on

class PasswordTest : public testing::TestWithParam<RunCase> {};
TEST_P(PasswordTest, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Tolvex, PasswordTest, testing::ValuesIn(password_cases()), case_name);

// A run that ends before its first decoded byte leaves an existing output
// exactly as it was: its bytes, its permission bits and its inode. Once bytes
// are decoded the output holds them, and only them. Error 6 comes before
// error 5 when both would.
struct EarlyEndCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> input;  // contents of "in", when it exists
  std::string err;
  int status;
  std::optional<std::string> decoded;                    // "out" afterwards; nullopt: as it was
  std::function<void(const fs::path&)> setup = nullptr;  // after "out" is made
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

// The trees of body() and no coded text at all.
std::string trees_only() {
  BitStream stream;
  stream.bits(example_first_tree);
  escape_only_context_trees(stream);
  return stream.bytes();
}

// A first tree of 65001 internal nodes, one more than the store holds.
std::string overflowing_trees() {
  BitStream stream;
  stream.repeat("0", 65001).bits("1");
  return stream.bytes();
}

// clang-format off
std::vector<EarlyEndCase> early_end_cases() {
  const std::string key = password_file("Key");
  return {
      {"password_required", {"in", "out"}, key, error_1, 255, std::nullopt},
      {"invalid_password", {"in", "out", "Kez"}, key, error_2, 254, std::nullopt},
      {"end_in_password", {"in", "out", "Key"},
       file_bytes(header(3, 3) + password_field("Key").substr(0, 2)), error_3, 253, std::nullopt},
      {"input_missing", {"missing", "out"}, std::nullopt,
       error_5("missing: No such file or directory"), 251, std::nullopt},
      {"input_a_directory", {"dir", "out"}, std::nullopt, error_5("dir: Is a directory"), 251,
       std::nullopt, [](const fs::path& dir) { fs::create_directory(dir / "dir"); }},
      {"node_store_overflow", {"in", "out"}, file_bytes(header(0, 3) + overflowing_trees()), error_7,
       249, std::nullopt},
      {"same_file_as_the_input", {"in", "out"}, plain_file(), error_9("in and out"), 247,
       std::nullopt,
       [](const fs::path& dir) {
         fs::remove(dir / "out");
         fs::create_hard_link(dir / "in", dir / "out");
       }},
      {"empty_input", {"in", "out"}, "", error_4, 252, std::nullopt},
      {"input_ends_in_the_count", {"in", "out"}, std::string("\0\0\0", 3), error_4, 252,
       std::nullopt},
      {"input_ends_in_the_trees", {"in", "out"}, file_bytes(header(0, 3) + trees_only().substr(0, 20)),
       error_4, 252, std::nullopt},
      {"input_ends_before_the_first_code", {"in", "out"}, file_bytes(header(0, 3) + trees_only()),
       error_4, 252, std::nullopt},
      // Both open failures: the output's is the one told.
      {"output_read_only_and_input_missing", {"missing", "out"}, std::nullopt,
       error_6("out: Permission denied"), 250, std::nullopt,
       [](const fs::path& dir) { fs::permissions(dir / "out", fs::perms::owner_read); }},
      {"output_directory_missing_and_input_missing", {"missing", "no/out"}, std::nullopt,
       error_6("no/out: No such file or directory"), 250, std::nullopt},
      // Decoded bytes replace the old contents, in the same file.
      {"input_ends_after_two_bytes", {"in", "out"}, file_bytes(header(0, 1000) + body()), error_4,
       252, "et\r\n"},
      {"decoded_in_full", {"in", "out"}, plain_file(), "", 0, decoded},
  };
}
// clang-format on

class EarlyEnd : public testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEnd, ExistingOutputAsItWasUntilBytesAreDecoded) {
  const EarlyEndCase& c = GetParam();
  test_support::ScratchDirectory directory;
  if (c.input) test_support::write_file(directory / "in", *c.input);
  test_support::write_file(directory / "out", "old contents\r\n");
  fs::permissions(directory / "out",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (c.setup) c.setup(directory.path());
  const std::string before = test_support::read_file(directory / "out");
  struct stat old_status;
  ASSERT_EQ(::stat((directory / "out").c_str(), &old_status), 0);

  test_support::RunOptions options;
  options.directory = directory.path();
  test_support::RunResult result = test_support::run_program(TOLVEX_PATH, c.args, options);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, "");
  struct stat new_status;
  ASSERT_EQ(::stat((directory / "out").c_str(), &new_status), 0);
  EXPECT_EQ(test_support::read_file(directory / "out"), c.decoded.value_or(before));
  EXPECT_EQ(new_status.st_ino, old_status.st_ino);
  EXPECT_EQ(new_status.st_mode, old_status.st_mode);
  if (!c.decoded) {
    EXPECT_EQ(new_status.st_mtim.tv_sec, old_status.st_mtim.tv_sec);
    EXPECT_EQ(new_status.st_mtim.tv_nsec, old_status.st_mtim.tv_nsec);
  }
}

INSTANTIATE_TEST_SUITE_P(Tolvex, EarlyEnd, testing::ValuesIn(early_end_cases()),
                         [](const auto& row) { return row.param.name; });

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
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    if (::chdir(directory.path().c_str()) != 0) ::_exit(120);
    ::execl(TOLVEX_PATH, TOLVEX_PATH, "in", "out", "Key", static_cast<char*>(nullptr));
    ::_exit(121);
  }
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
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  EXPECT_EQ(cmdline.find("Key"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("out"), std::string::npos) << cmdline;
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 252);
}

}  // namespace
