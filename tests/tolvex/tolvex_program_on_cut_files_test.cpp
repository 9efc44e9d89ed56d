// The built program on files cut short: the bytes, the status and the
// message of the bit-by-bit decoder.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

TEST(ProgramOnCutFiles, MatchesTheBitByBitDecoder) {
  const std::string file = compressed(english_text(60000, 31));
  test_support::ScratchDirectory directory;
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < 600; length += 37) lengths.push_back(length);
  for (std::size_t length = 600; length < file.size(); length += file.size() / 23)
    lengths.push_back(length);
  for (std::size_t cut = 0; cut <= 12; ++cut) lengths.push_back(file.size() - cut);
  for (std::size_t length : lengths) {
    std::string cut_file = file.substr(0, length);
    Outcome expected = decode_bit_by_bit(cut_file);
    test_support::write_file(directory / "in", cut_file);
    test_support::RunOptions run_options;
    run_options.directory = directory.path();
    run_options.no_input = true;
    test_support::RunResult result =
        test_support::run_program(TOLVEX_PATH, {"in", "out"}, run_options);
    std::string label = "length " + std::to_string(length);
    EXPECT_EQ(result.status, expected.code == 0 ? 0 : 256 - expected.code) << label;
    EXPECT_EQ(result.err, expected.code == 0 ? "" : with_crlf(tolvex::error_message(expected.code)))
        << label;
    EXPECT_TRUE(test_support::read_file(directory / "out") == expected.output) << label;
  }
}

}  // namespace
