#pragma once
// One black-box run of tolvex in a scratch directory, as a row of a table.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace tolvex_test {

struct RunCase {
  std::string name;
  std::vector<std::string> args;          // relative names are inside the scratch directory
  std::optional<std::string> input_file;  // contents of "in", when it is to exist
  std::string standard_input;             // fed to standard input
  std::string expected_out;               // standard output
  std::string expected_err;               // standard error
  int status = 0;
  std::optional<std::string> expected_output_file;  // contents of "out"; nullopt: must not exist
  // Prepares the directory further before the run (links, read-only files).
  std::function<void(const std::filesystem::path&)> setup = nullptr;
  // Contents of "in" after the run, when it must be checked (kept intact).
  std::optional<std::string> expected_input_after = std::nullopt;
};

inline void run_case(const RunCase& c) {
  test_support::ScratchDirectory directory;
  if (c.input_file) test_support::write_file(directory / "in", *c.input_file);
  if (c.setup) c.setup(directory.path());
  test_support::RunOptions options;
  options.directory = directory.path();
  options.input = c.standard_input;
  test_support::RunResult result = test_support::run_program(TOLVEX_PATH, c.args, options);
  EXPECT_EQ(result.out, c.expected_out);
  EXPECT_EQ(result.err, c.expected_err);
  EXPECT_EQ(result.status, c.status);
  if (c.expected_output_file) {
    EXPECT_EQ(test_support::read_file(directory / "out"), *c.expected_output_file);
  } else {
    EXPECT_FALSE(test_support::file_exists(directory / "out"));
  }
  if (c.expected_input_after) {
    EXPECT_EQ(test_support::read_file(directory / "in"), *c.expected_input_after);
  }
}

// Failure messages name the row instead of dumping its bytes.
inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const testing::TestParamInfo<RunCase>& info) {
  return info.param.name;
}

// The messages, as they reach standard error (LF written as CR LF).
inline const std::string usage_line = "Usage: tolvex [inputfile [outputfile] ]\r\n";
inline const std::string error_1 = "This file requires a password (Error 1)\r\n";
inline const std::string error_2 = "Invalid password (Error 2)\r\n";
inline const std::string error_3 = "Encountered EOF while checking password (Error 3)\r\n";
inline const std::string error_4 = "Encountered EOF unexpectedly (Error 4)\r\n";
inline const std::string error_7 = "Code trees exceed the node store (Error 7)\r\n";
// The failures of the host system name the file and the system's reason.
inline std::string error_5(const std::string& file_and_reason) {
  return "Cannot open input file " + file_and_reason + " (Error 5)\r\n";
}
inline std::string error_6(const std::string& file_and_reason) {
  return "Cannot open output file " + file_and_reason + " (Error 6)\r\n";
}
inline std::string error_8(const std::string& file_and_reason) {
  return "Cannot write output file " + file_and_reason + " (Error 8)\r\n";
}
inline std::string error_9(const std::string& names) {
  return "Input and output are the same file: " + names + " (Error 9)\r\n";
}

}  // namespace tolvex_test
