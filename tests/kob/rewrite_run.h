#pragma once
// Running KOB d and u in a scratch directory and taking stock of what they leave.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"

namespace rewrite_test {

// Relative path -> content of everything under a directory: a regular file's
// bytes; "" for a directory, whose path ends in '/'; "-> target" for a
// symbolic link.
using Files = std::map<std::string, std::string>;

inline const std::filesystem::path kob_program = KOB_PROGRAM;

// Makes every entry, creating the directories that its name holds.
inline void put_files(const std::filesystem::path& directory, const Files& files) {
  for (const auto& [name, content] : files) {
    std::filesystem::path path = directory / name;
    if (name.ends_with('/')) {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    if (content.starts_with("-> "))
      std::filesystem::create_symlink(content.substr(3), path);
    else
      test_support::write_file(path, content);
  }
}

// Everything below directory; symbolic links are not followed.
inline Files files_in(const std::filesystem::path& directory) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    std::string name = entry.path().lexically_relative(directory).string();
    if (entry.is_symlink())
      files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      files[name + "/"] = "";
    else
      files[name] = test_support::read_file(entry.path());
  }
  return files;
}

// What the console shows after the banner screen, which ends by moving the
// cursor to row 7, column 1. Fails the test when there is no banner.
inline std::string after_banner(const std::string& out) {
  const std::string cursor = "\x1b[7;1H";
  std::size_t at = out.find(cursor);
  EXPECT_EQ(out.rfind("\x1b[2J", 0), 0u) << out;
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? out : out.substr(at + cursor.size());
}

inline test_support::RunResult run_kob(const std::filesystem::path& directory,
                                       const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.directory = directory;
  options.no_input = true;
  return test_support::run_program(kob_program, args, options);
}

// One run of KOB: the directory before it, what it must print and leave, and its status.
struct Case {
  std::string name;
  std::vector<std::string> args;
  Files before;      // the directory before the run
  std::string out;   // the console after the banner screen
  Files after;       // everything in the directory after the run
  int status = 0;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs the case in a fresh directory and compares console, files and status.
inline void check_case(const Case& c) {
  test_support::ScratchDirectory dir;
  put_files(dir.path(), c.before);
  auto result = run_kob(dir.path(), c.args);
  EXPECT_EQ(after_banner(result.out), c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(files_in(dir.path()), c.after);
}

inline std::string case_name(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// text repeated count times.
inline std::string repeat(const std::string& text, std::size_t count) {
  std::string result;
  result.reserve(text.size() * count);
  for (std::size_t k = 0; k < count; ++k) result += text;
  return result;
}

}  // namespace rewrite_test
