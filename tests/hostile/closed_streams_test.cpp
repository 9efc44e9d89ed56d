// A program started with standard input, output or error closed writes into
// its files exactly what it writes with all three open: no file it opens
// takes a console number and receives the banner, progress or messages. Where
// standard output is the product, a closed one is a failed write.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::Tree;
using test_support::write_file;

const std::string archive =
    "<KOB>a.txt:\t1 lines\r\nalpha\r\n<KOB>b.txt:\t2 lines\r\nbeta\r\ngamma\r\n";

struct StreamCase {
  std::string name;
  fs::path program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> set_up;  // the files of the working directory
  int status;                                   // with every stream open
};

void name_files(const fs::path& dir) {
  write_file(dir / "f1", "one\r\ntwo\r\n");
  write_file(dir / "f2", "three\n");
}

void kob_files(const fs::path& dir) {
  write_file(dir / "ARC.KOB", archive);
  write_file(dir / "m.txt", "new\n");
}

void compressed_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/letter.huf", dir / "in.huf");
}

void text_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/text/letter.txt", dir / "in.txt");
}

// clang-format off
const StreamCase stream_cases[] = {
    {"shellwrap_packs", SHELLWRAP_PATH, {"out.sh", "f1", "f2"}, name_files, 0},
    {"kob_update", KOB_PATH, {"u", "arc", "m.txt"}, kob_files, 0},
    {"kob_delete", KOB_PATH, {"d", "arc", "a"}, kob_files, 0},
    {"kob_extract_all", KOB_PATH, {"a", "arc"}, kob_files, 0},
    {"kob_error_exit", KOB_PATH, {"a", "arc"}, [](const fs::path& dir) {
       // The added header announces 3 lines but only delta follows, so the archive ends too early
       // and the run is expected to exit with 255.
       write_file(dir / "ARC.KOB", archive + "<KOB>c.txt:\t3 lines\r\ndelta\r\n");
     }, 255},
    {"tolvex_expands", TOLVEX_PATH, {"in.huf", "out.txt"}, compressed_file, 0},
    {"tolvex_error", TOLVEX_PATH, {"in.huf", "out.txt", "password"}, [](const fs::path& dir) {
       // The length 5 is passed because the bytes include zeros; without it the string would end
       // after the first byte.
       write_file(dir / "in.huf", std::string("\x03\x00\x00\x00\x01", 5));
     }, 253},
    {"tolvpack_packs", TOLVPACK_PATH, {"in.txt", "out.huf"}, text_file, 0},
    {"tolvpack_error", TOLVPACK_PATH, {"in.txt", "out.huf"}, [](const fs::path& dir) {
       text_file(dir);
       write_file(dir / "out.huf", "kept");
       // The output file already exists and is made read-only after it is filled; snapshot can
       // still read it, so its bytes take part in the comparison.
       fs::permissions(dir / "out.huf", fs::perms::owner_read);
     }, 250},
};
// clang-format on

struct Param {
  StreamCase run;
  int closed_fd;
};

// gtest finds this by argument-dependent lookup and prints its text for a case instead of the raw
// bytes of the struct.
void PrintTo(const Param& p, std::ostream* os) { *os << p.run.name << " fd " << p.closed_fd; }

// closed_fd indexes streams, so it must be 0 to 2: kob_update with 1 becomes kob_update_stdout.
// gtest needs unique names of letters, digits and underscores, which binds the names in
// stream_cases too.
std::string name_of(const testing::TestParamInfo<Param>& info) {
  static const char* const streams[] = {"stdin", "stdout", "stderr"};
  return info.param.run.name + "_" + streams[info.param.closed_fd];
}

class ClosedStream : public testing::TestWithParam<Param> {};

TEST_P(ClosedStream, FilesAsWithOpenStreams) {
  const Param& p = GetParam();
  test_support::ScratchDirectory open_dir, closed_dir;
  p.run.set_up(open_dir.path());
  p.run.set_up(closed_dir.path());
  RunOptions options;
  options.no_input = true;
  options.timeout_seconds = 20;
  options.directory = open_dir.path();
  auto open_run = test_support::run_program(p.run.program, p.run.args, options);
  options.directory = closed_dir.path();
  options.closed_fd = p.closed_fd;
  auto closed_run = test_support::run_program(p.run.program, p.run.args, options);

  EXPECT_EQ(open_run.status, p.run.status);
  EXPECT_EQ(closed_run.status, p.run.status);
  Tree expected = test_support::snapshot(open_dir.path());
  EXPECT_GT(expected.size(), 1u);
  EXPECT_EQ(test_support::snapshot(closed_dir.path()), expected);
  // The open streams still carry what they carry when all are open.
  if (p.closed_fd != 1) {
    EXPECT_EQ(closed_run.out, open_run.out);
  }
  if (p.closed_fd != 2) {
    EXPECT_EQ(closed_run.err, open_run.err);
  }
}

// Crosses the cases with the three streams: 9 cases give 27 tests, and a new entry in stream_cases
// adds three.
std::vector<Param> params() {
  std::vector<Param> all;
  for (const StreamCase& run : stream_cases)
    for (int fd = 0; fd <= 2; ++fd) all.push_back({run, fd});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStream, testing::ValuesIn(params()), name_of);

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
