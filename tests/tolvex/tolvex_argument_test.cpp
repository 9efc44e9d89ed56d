// The command line of tolvex as a black box: which streams are used, every
// message with its exit status, and what happens to the files on each path.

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

// clang-format off
std::vector<RunCase> argument_cases() {
  // The expected exit status is 256 minus the error number, so error_4 goes with 252, error_5 with
  // 251 and error_9 with 247; the usage line ends with 255. The order of steps shows in what is
  // left of the output: a missing input still leaves an empty "out", so the output is opened
  // before the input is, while an output that is the input itself must be refused before it is
  // emptied, or the compressed bytes would be lost. When two errors occur in one run, both
  // messages are expected but the status stays that of the first, 252 in the last row.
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
         // The contents go in while the file can still be written. They are the same bytes the row
         // expects at the end, so an open that emptied the file before failing would show up.
         test_support::write_file(dir / "out", "keep\r\n");
         // This call replaces the whole mode, leaving 0440 with no write bit for anyone. The
         // expected refusal holds for an ordinary user; root passes over mode bits.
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
// One body serves the whole table, so a new command line needs a row and no further code.
TEST_P(ArgumentTest, Runs) { run_case(GetParam()); }
// GoogleTest accepts only letters, digits and underscores in a parameter's test name and wants
// each name to be unique, which binds whatever case_name returns for a row.
INSTANTIATE_TEST_SUITE_P(Tolvex, ArgumentTest, testing::ValuesIn(argument_cases()), case_name);

}  // namespace
