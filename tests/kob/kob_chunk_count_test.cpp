// KOB u counts a member file's line chunks wherever its lines fall in the
// blocks it is read and counted in, and l reads the same count back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob_harness.h"
#include "test_texts.h"

namespace {

using test_support::repeat;

struct CountCase {
  const char* name;
  std::string text;  // the member file
  int chunks;        // its count in the header and on the console
};

// clang-format off
std::vector<CountCase> count_cases() {
  const std::string a63(63, 'a'), b64(64, 'b');
  return {
      {"short_lines", repeat("line\n", 10000), 10000},
      {"254_characters_are_one_chunk", repeat(std::string(254, 'c') + "\n", 100), 100},
      {"255_characters_are_two", repeat(std::string(255, 'c') + "\n", 100), 200},
      {"crlf_counts_as_one_character", repeat(std::string(254, 'd') + "\r\n", 100), 100},
      {"lines_of_a_whole_block", repeat(b64.substr(1) + "\n", 100), 100},
      {"line_end_at_a_block_end", a63 + "\n" + std::string(300, 'e') + "\n" + a63 + "\n", 4},
      {"long_line_over_many_blocks", "x\n" + std::string(600, 'f') + "\n" + repeat("y\n", 40), 44},
      {"block_without_line_end_after_short_lines", repeat("z\n", 31) + std::string(200, 'g') + "\n", 32},
      {"unended_line_of_254", std::string(254, 'h'), 1},
      {"unended_line_of_255", std::string(255, 'h'), 2},
      {"unended_line_after_blocks", repeat(b64.substr(1) + "\n", 3) + std::string(70, 'i'), 4},
      // 26,214 lines of 10 bytes leave a 2,000-character line across the
      // end of the first read block.
      {"long_line_across_a_read_block", repeat("123456789\n", 26214) + std::string(2000, 'j') + "\n", 26214 + 8},
  };
}
// clang-format on

void PrintTo(const CountCase& test, std::ostream* out) { *out << test.name; }

class ChunkCount : public testing::TestWithParam<CountCase> {};

TEST_P(ChunkCount, HeaderConsoleAndListingAgree) {
  test_support::ScratchDirectory dir;
  test_support::write_file(dir / "m.txt", GetParam().text);
  const std::string count = std::to_string(GetParam().chunks) + " lines";
  test_support::RunResult update = kob_test::run_kob(dir.path(), {"u", "t", "m.txt"});
  ASSERT_EQ(update.status, 0) << update.out;
  EXPECT_TRUE(update.out.ends_with("  Adding m.txt\t" + count + "\r\n")) << update.out;
  const std::string archive = test_support::read_file(dir / "T.KOB");
  EXPECT_TRUE(archive.starts_with("<KOB>m.txt:\t" + count + "\r\n"));
  test_support::RunResult listing = kob_test::run_kob(dir.path(), {"l", "t"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out, kob_test::banner_t + "List contents\r\n\r\nm.txt:\t" + count + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkCount, testing::ValuesIn(count_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
