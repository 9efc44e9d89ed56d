// Decoding as a black box on hand-built files: the worked examples, escapes
// and literal bytes, the output count, where the input may end, the bytes
// that the file's reading rule touches, deep and oversized trees.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "hand_built_files.h"
#include "program_runner.h"
#include "stream_builder.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;

// clang-format off
std::vector<RunCase> decoding_cases() {
  // 'e' 't' and a literal LF: each byte 10 counts once and goes out as CR LF.
  BitStream example = example_trees_then("10 11 0").byte('\n');
  // The context tree of 'e' (0x65) holds 't' (escape 0, 't' 1); its node is
  // numbered 259, after the first tree's two, so the first tree stays whole.
  BitStream numbered;
  numbered.bits(example_first_tree).repeat("1", 0x65).bits("0 1 1").byte('t');
  numbered.repeat("1", 255 - 0x65);
  numbered.bits("10 1 10 0 11");  // e, t (context), e (first tree after t), escape then t
  BitStream twice_a;              // a first tree with 'a' in two leaves
  twice_a.bits("0 1 0 1").byte('a').bits("1").byte('a').repeat("1", 256).bits("10 11");

  // 'a' (10) and LF (11) in the first tree: the LF is the last byte of the
  // first block of decoded output, 128 KiB.
  BitStream block_end;
  block_end.bits("0 1 0 1").byte('a').bits("1").byte('\n');
  escape_only_context_trees(block_end);
  block_end.repeat("10", 131071).bits("11 10");
  // Byte 0x05 at text position 262106 is stored as the stream byte 10, whose
  // CR LF in the file straddles the first 256 KiB block of the input.
  const std::string straddling_text = std::string(262106, 'A') + "\x05" + std::string(1000, 'A');

  // Byte 33 of the all-escape stream holds the last tree bit and the first 7
  // bits of 'A'; byte 34 the last bit of 'A' and 7 bits of LF.
  const std::string all_escape_literal =
      header(0, 2) + std::string(32, '\xff') + std::string("\x83\x14\x00", 3);
  return {
      {"worked_example", {"in"}, file_of(3, example), "", "et\r\n", "", 0, std::nullopt},
      {"all_escape_trees_start_text_at_bit_1_of_byte_33", {"in"}, all_escape_literal, "", "A\r\n",
       "", 0, std::nullopt},
      {"node_numbers_run_on_across_trees", {"in"}, file_of(4, numbered), "", "etet", "", 0,
       std::nullopt},
      {"same_byte_in_two_leaves", {"in"}, file_of(2, twice_a), "", "aa", "", 0, std::nullopt},
      {"count_1_decodes_one_byte", {"in"}, file_of(1, example_trees_then("10")), "", "e", "", 0,
       std::nullopt},
      {"bits_left_in_last_byte_ignored", {"in"}, file_of(3, example, true), "", "et\r\n", "", 0,
       std::nullopt},
      {"bytes_after_the_last_code_ignored", {"in"}, file_of(3, example) + "\x01\x02\x03", "",
       "et\r\n", "", 0, std::nullopt},
      {"count_0_runs_to_the_end_of_input", {"in"}, file_of(0, all_escape_then("abc")), "", "abc",
       error_4, 252, std::nullopt},
      {"count_beyond_the_text_keeps_the_prefix", {"in", "out"}, file_of(9, example), "", "",
       error_4, 252, "et\r\n"},
      {"end_inside_the_trees_writes_nothing", {"in", "out"},
       file_of(3, BitStream().bits(example_first_tree).repeat("1", 3)), "", "", error_4, 252, ""},
      {"end_inside_a_literal", {"in"}, file_of(2, all_escape_then("A")),
       "", "A", error_4, 252, std::nullopt},
      // The stream byte after 'A' is 26; CR and 26 are written as they are.
      {"byte_26_in_the_bit_stream_is_data", {"in"}, file_of(4, all_escape_then("A\r\x1a" "B")), "",
       "A\r\x1a" "B", "", 0, std::nullopt},
      // The stream byte after 'A' is 10, stored in the file as CR LF.
      {"lf_in_the_bit_stream_stored_as_crlf", {"in"}, file_of(2, all_escape_then("A\x05")), "",
       "A\x05", "", 0, std::nullopt},
      {"lf_closing_an_output_block", {"in"}, file_of(131073, block_end), "",
       std::string(131071, 'a') + "\r\na", "", 0, std::nullopt},
      {"crlf_pair_across_an_input_block", {"in"},
       file_of(static_cast<std::uint32_t>(straddling_text.size()), all_escape_then(straddling_text)),
       "", straddling_text, "", 0, std::nullopt},
      {"depth_60000_tree", {"in"}, file_of(2, deep_first_tree(60000).bits("1").repeat("0", 60000).byte('q')),
       "", "zq", "", 0, std::nullopt},
      {"store_holds_65000_nodes", {"in"}, file_of(1, deep_first_tree(65000).bits("1")), "", "z", "",
       0, std::nullopt},
      {"tree_beyond_the_store_refused", {"in", "out"}, file_of(1, deep_first_tree(65001).bits("1")),
       "", "", error_7, 249, ""},
  };
}
// clang-format on

class DecodingTest : public testing::TestWithParam<RunCase> {};
TEST_P(DecodingTest, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Tolvex, DecodingTest, testing::ValuesIn(decoding_cases()), case_name);

}  // namespace
