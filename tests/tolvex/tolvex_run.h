#pragma once
// Black-box runs of tolvex in a scratch directory: a row of a table, and a
// run under the shell.

#include <gtest/gtest.h>

#include <cstddef>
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

constexpr std::size_t limit_unit = 512;  // ulimit -f counts 512-byte blocks

struct ScriptOutcome {
  int status = -1;     // exit status; -1 when the program had not ended in time
  std::string err;     // standard error
  std::string output;  // the output file
};

// One run of tolvex under /bin/sh, for what a plain run does not set up: a
// file size limit (ulimit -f), redirections. Runs script in directory with
// $0 the program and TOLVEX_THREADS=threads (unset for 0), standard input a
// pipe fed with input that stays open when keep_open is set (of
// pipe_capacity bytes where that is not 0 and the system allows it); waits
// up to 30 s. The output is the file output_name of the directory.
inline ScriptOutcome run_script(const test_support::ScratchDirectory& directory,
                                const std::string& script, unsigned threads,
                                const std::string& input, bool keep_open,
                                const std::string& output_name = "out",
                                std::size_t pipe_capacity = 0) {
  test_support::RunOptions options;
  options.directory = directory.path();
  options.input = input;
  options.keep_input_open = keep_open;
  options.pipe_capacity = pipe_capacity;
  options.timeout_seconds = 30;
  options.environment = {
      {"TOLVEX_THREADS", threads != 0 ? std::optional(std::to_string(threads)) : std::nullopt}};
  test_support::RunResult result =
      test_support::run_program("/bin/sh", {"-c", script, TOLVEX_PATH}, options);
  ScriptOutcome outcome;
  outcome.status = result.timed_out ? -1 : result.status;
  outcome.err = result.err;
  if (test_support::file_exists(directory / output_name))
    outcome.output = test_support::read_file(directory / output_name);
  return outcome;
}

// Under ulimit -f, with SIGXFSZ ignored, a write past the limit fails with
// EFBIG after the bytes below it: a file system full at an exact byte. The
// input is standard input unless named.
inline std::string limited(std::size_t units, const std::string& output = "out",
                           const std::string& input = "/dev/stdin") {
  return "trap '' XFSZ; ulimit -f " + std::to_string(units) + "; exec \"$0\" " + input + " " +
         output;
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
