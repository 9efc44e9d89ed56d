// KOB l and v write their product to standard output: started with
// descriptor 1 closed they end with status 255 and say why on standard
// error, instead of reporting success for a listing that went nowhere. The
// commands whose standard output only carries progress are covered by
// closed_streams_test: they do their work as with an open stream.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const std::string archive =
    "<KOB>a.txt:\t1 lines\r\nalpha\r\n<KOB>b.txt:\t2 lines\r\nbeta\r\ngamma\r\n";

struct OutputCase {
  std::string name;
  std::vector<std::string> args;
  bool archive_exists;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const OutputCase output_cases[] = {
    {"list", {"l", "arc"}, true},
    {"list_of_a_missing_archive", {"l", "none"}, false},
    {"view", {"v", "arc", "b"}, true},
    {"view_selecting_nothing", {"v", "arc", "zzz"}, true},
};
// clang-format on

class ClosedOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(ClosedOutput, IsAnOutputFailure) {
  const OutputCase& c = GetParam();
  test_support::ScratchDirectory dir;
  if (c.archive_exists) test_support::write_file(dir / "ARC.KOB", archive);
  test_support::RunOptions options;
  options.directory = dir.path();
  options.no_input = true;
  options.timeout_seconds = 20;
  auto open_run = test_support::run_program(KOB_PATH, c.args, options);
  options.closed_fd = 1;
  auto closed_run = test_support::run_program(KOB_PATH, c.args, options);

  EXPECT_EQ(open_run.status, 0);
  EXPECT_EQ(closed_run.status, 255);
  EXPECT_EQ(closed_run.err, "ERROR: Output failure on standard output: Bad file descriptor");
  // Nothing was written in place of the console.
  test_support::Tree expected;
  if (c.archive_exists) expected.emplace_back("ARC.KOB", archive);
  EXPECT_EQ(test_support::snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedOutput, testing::ValuesIn(output_cases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
