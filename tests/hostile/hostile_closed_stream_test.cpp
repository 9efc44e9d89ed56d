// A program started with standard input, output or error closed writes into
// its files exactly what it writes with all three open: no file it opens
// takes a console number and receives the banner, progress or messages.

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
using test_support::write_file;

struct StreamCase {
  std::string name;
  fs::path program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> set_up;  // the files of the working directory
  int status;                                   // with every stream open
};

// clang-format off
const StreamCase stream_cases[] = {
    {"shellwrap_packs", SHELLWRAP_PATH, {"out.sh", "f1", "f2"}, name_files, 0},
    {"kob_update", KOB_PATH, {"u", "arc", "m.txt"}, kob_files, 0},
    {"kob_delete", KOB_PATH, {"d", "arc", "a"}, kob_files, 0},
    {"kob_extract_all", KOB_PATH, {"a", "arc"}, kob_files, 0},
    {"kob_error_exit", KOB_PATH, {"a", "arc"}, [](const fs::path& dir) {
       write_file(dir / "ARC.KOB", archive + "<KOB>c.txt:\t3 lines\r\ndelta\r\n");
     }, 255},
    {"tolvex_expands", TOLVEX_PATH, {"in.huf", "out.txt"}, compressed_file, 0},
    {"tolvex_error", TOLVEX_PATH, {"in.huf", "out.txt", "password"}, [](const fs::path& dir) {
       write_file(dir / "in.huf", std::string("\x03\x00\x00\x00\x01", 5));
     }, 253},
    {"tolvpack_packs", TOLVPACK_PATH, {"in.txt", "out.huf"}, text_file, 0},
    {"tolvpack_error", TOLVPACK_PATH, {"in.txt", "out.huf"}, [](const fs::path& dir) {
       text_file(dir);
       write_file(dir / "out.huf", "kept");
       fs::permissions(dir / "out.huf", fs::perms::owner_read);
     }, 250},
};
// clang-format on

struct Param {
  StreamCase run;
  int closed_fd;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.run.name << " fd " << p.closed_fd; }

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

std::vector<Param> params() {
  std::vector<Param> all;
  for (const StreamCase& run : stream_cases)
    for (int fd = 0; fd <= 2; ++fd) all.push_back({run, fd});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStream, testing::ValuesIn(params()), name_of);

}  // namespace
