// Where standard output is the product, a closed one is a failed write.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "closed_stream_scenes.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace closed_streams;
using test_support::RunOptions;
using test_support::Tree;

// Where standard output is the product, a closed descriptor 1 is a failed
// write with the program's own message and status, by whatever name the
// output reaches it; nothing is created. /dev/null named as itself is written
// as ever.
struct ClosedOutputCase {
  std::string name;
  fs::path program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> set_up;
  std::string input;  // the file for standard input, in the directory; empty: /dev/null
  int status;
  std::string err;
};

void PrintTo(const ClosedOutputCase& c, std::ostream* os) { *os << c.name; }

const std::string tolvex_closed =
    "Cannot write output file (standard output): Bad file descriptor (Error 8)\r\n";

// clang-format off
const ClosedOutputCase closed_output_cases[] = {
    {"tolvex_input_named", TOLVEX_PATH, {"in.huf"}, compressed_file, "", 248, tolvex_closed},
    {"tolvex_standard_streams", TOLVEX_PATH, {}, compressed_file, "in.huf", 248, tolvex_closed},
    {"tolvex_to_dev_stdout", TOLVEX_PATH, {"in.huf", "/dev/stdout"}, compressed_file, "", 248,
     "Cannot write output file /dev/stdout: Bad file descriptor (Error 8)\r\n"},
    {"tolvex_to_proc_self_fd_1", TOLVEX_PATH, {"in.huf", "/proc/self/fd/1"}, compressed_file, "", 248,
     "Cannot write output file /proc/self/fd/1: Bad file descriptor (Error 8)\r\n"},
    {"tolvex_to_dev_null", TOLVEX_PATH, {"in.huf", "/dev/null"}, compressed_file, "", 0, ""},
    {"shellwrap_to_dev_stdout", SHELLWRAP_PATH, {"/dev/stdout", "f1"}, name_files, "", 33,
     "FATAL ERROR: output: cant write /dev/stdout: Bad file descriptor\r\n"},
    {"shellwrap_to_dev_fd_1", SHELLWRAP_PATH, {"/dev/fd/1", "f1"}, name_files, "", 33,
     "FATAL ERROR: output: cant write /dev/fd/1: Bad file descriptor\r\n"},
    {"shellwrap_to_dev_null", SHELLWRAP_PATH, {"/dev/null", "f1"}, name_files, "", 0, "a - f1\r\n"},
    {"tolvpack_to_dev_stdout", TOLVPACK_PATH, {"in.txt", "/dev/stdout"}, text_file, "", 248,
     "Cannot write output file /dev/stdout: Bad file descriptor (Error 8)\r\n"},
    {"tolvpack_input_named", TOLVPACK_PATH, {"in.txt"}, text_file, "", 248,
     "Cannot write output file (standard output): Bad file descriptor (Error 8)\r\n"},
};
// clang-format on

class ClosedOutput : public testing::TestWithParam<ClosedOutputCase> {};

TEST_P(ClosedOutput, IsAWriteFailure) {
  const ClosedOutputCase& c = GetParam();
  test_support::ScratchDirectory dir;
  c.set_up(dir.path());
  Tree before = test_support::snapshot(dir.path());
  RunOptions options;
  options.directory = dir.path();
  options.no_input = c.input.empty();
  if (!c.input.empty()) options.input_file = dir / c.input;
  options.closed_fd = 1;
  options.timeout_seconds = 20;
  auto run = test_support::run_program(c.program, c.args, options);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(test_support::snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedOutput, testing::ValuesIn(closed_output_cases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
