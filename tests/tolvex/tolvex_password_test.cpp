// The password check of tolvex as a black box: the argument against the
// stored field, every message with its exit status.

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
std::vector<RunCase> password_cases() {
  const std::string key = password_file("Key");
  return {
      {"correct", {"in", "out", "Key"}, key, "", "", "", 0, decoded},
      {"missing_with_two_arguments", {"in", "out"}, key, "", "", error_1, 255, ""},
      {"missing_with_one_argument", {"in"}, key, "", "", error_1, 255, std::nullopt},
      {"missing_on_standard_input", {}, std::nullopt, key, "", error_1, 255, std::nullopt},
      {"missing_before_a_cut_field", {"in", "out"}, file_bytes(header(3, 3)), "", "", error_1, 255,
       ""},
      {"wrong_character", {"in", "out", "Kez"}, key, "", "", error_2, 254, ""},
      {"other_case", {"in", "out", "key"}, key, "", "", error_2, 254, ""},
      {"one_shorter", {"in", "out", "Ke"}, key, "", "", error_2, 254, ""},
      {"one_longer", {"in", "out", "Keys"}, key, "", "", error_2, 254, ""},
      {"empty_against_empty_field", {"in", "out", ""}, password_file(""), "", "", "", 0, decoded},
      {"empty_against_stored", {"in", "out", ""}, key, "", "", error_2, 254, ""},
      {"given_against_empty_field", {"in", "out", "Key"}, password_file(""), "", "", error_2, 254,
       ""},
      {"field_cut_before_its_zero", {"in", "out", "Key"},
       file_bytes(header(3, 3) + password_field("Key").substr(0, 3)), "", "", error_3, 253, ""},
      {"count_cut_short", {"in", "out", "Key"}, std::string("\x03\x00", 2), "", "", error_3, 253,
       ""},
      {"ignored_for_type_0", {"in", "out", "Key"}, plain_file(), "", "", "", 0, decoded},
      {"ignored_for_type_7", {"in", "out", "Key"}, file_bytes(header(7, 3) + body()), "", "", "", 0,
       decoded},
      // X (88) is stored as byte 26, which is data in a compressed file.
      {"holding_an_X", {"in", "out", "aXb"}, password_file("aXb"), "", "", "", 0, decoded},
      {"holding_bytes_that_store_as_CR_and_LF", {"in", "out", "\xb0P"}, password_file("\xb0P"), "",
       "", "", 0, decoded},
  };
}
// clang-format on

class PasswordTest : public testing::TestWithParam<RunCase> {};
TEST_P(PasswordTest, Runs) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Tolvex, PasswordTest, testing::ValuesIn(password_cases()), case_name);

}  // namespace
