// An existing output is untouched by every run of tolvex that ends before its
// first decoded byte.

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

#include "hand_built_files.h"
#include "program_runner.h"
#include "stream_builder.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;
namespace fs = std::filesystem;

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

}  // namespace
