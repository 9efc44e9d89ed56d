// Extraction under a file-size limit: a failed write to an extracted file
// ends the run, and the files before it stay complete.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kob_extraction_scene.h"

namespace {

namespace fs = std::filesystem;
using namespace kob_extraction;
using test_support::Tree;
using test_support::write_file;

// A write to an extracted file that fails (here the file-size limit, as a
// full disk would) still ends the run, at close or in the middle of a member;
// the file keeps what was written and the files before it stay complete.
struct WriteCase {
  std::string name;
  std::string archive;
  std::string out;  // console after the banner
  Tree files;       // every file in the directory afterwards, ARC.KOB aside
};

std::string lines(const std::string& name, int count, std::size_t width) {
  std::string text = "<KOB>" + name + ":\t" + std::to_string(count) + " lines\r\n";
  for (int k = 0; k < count; ++k) text += std::string(width, 'y') + "\r\n";
  return text;
}

// Larger than the console's text.
constexpr std::uint64_t size_limit = 1000;
const std::string failure = "ERROR: Output failure in copying data.";

// The first size_limit bytes of a member's text.
std::string head_of(const std::string& member_text) {
  return member_text.substr(member_text.find("\r\n") + 2, size_limit);
}

// clang-format off
const WriteCase write_cases[] = {
    {"at_close", member("a", "x") + lines("b", 200, 8) + member("c", "z"),
     title + "Extracting a:\t1 lines\r\nExtracting b:\t200 lines\r\n" + failure,
     {{"a", "x\r\n"}, {"b", head_of(lines("b", 200, 8))}}},
    {"while_writing", member("a", "x") + lines("b", 2000, 253) + member("c", "z"),
     title + "Extracting a:\t1 lines\r\nExtracting b:\t2000 lines\r\n" + failure,
     {{"a", "x\r\n"}, {"b", head_of(lines("b", 2000, 253))}}},
};
// clang-format on

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ExtractWriteFailure : public testing::TestWithParam<WriteCase> {};

TEST_P(ExtractWriteFailure, EndsTheRun) {
  const WriteCase& c = GetParam();
  test_support::ScratchDirectory dir;
  write_file(dir / "ARC.KOB", c.archive);
  test_support::RunOptions options;
  options.directory = dir.path();
  options.no_input = true;
  options.timeout_seconds = 20;
  options.file_size_limit = size_limit;
  // The archive itself is larger than the limit: only writing is limited.
  auto run = test_support::run_program(KOB_PATH, {"a", "arc"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(after_banner(run.out), c.out);
  Tree files = test_support::snapshot(dir.path());
  std::erase_if(files, [](const auto& file) { return file.first == "ARC.KOB"; });
  EXPECT_EQ(files, c.files);
}

std::string write_name(const testing::TestParamInfo<WriteCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Limits, ExtractWriteFailure, testing::ValuesIn(write_cases), write_name);

}  // namespace
