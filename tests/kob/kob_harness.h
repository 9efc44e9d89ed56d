#pragma once
// Running the built KOB in a scratch directory: the directory's contents
// before and after a run as (path, content) pairs, the console screen it
// draws, and the one table row form that KOB's tests are written in.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace kob_test {

inline const std::filesystem::path kob_program = KOB_PROGRAM;

// The contents of a directory tree: a path relative to the root maps to the
// file's bytes; a path ending in '/' is a directory (content empty); a content
// beginning with "-> " is a symbolic link to the rest of it.
using Tree = std::map<std::string, std::string>;

// The console screen KOB draws before every command, for the archive file
// archive, whose line starts at column.
inline std::string banner(const std::string& archive, int column) {
  return "\x1b[2J\x1b[2;22HKOB (MSDOS Version 2)\x1b[3;29HText file archive manager\x1b[5;" +
         std::to_string(column) + "HProcessing archive " + archive + "\x1b[7;1H";
}

// The screens for the archive arguments "t" (T.KOB, 5 characters, so the
// archive line starts at column 28) and "arc" (ARC.KOB, column 27).
inline const std::string banner_t = banner("T.KOB", 28);
inline const std::string banner_arc = banner("ARC.KOB", 27);

// What D and U print first, and what both print when there is no archive yet.
inline const std::string delete_title = "Deleting member(s)\r\n\r\n";
inline const std::string update_title = "Appending to archive\r\n\r\n";
inline const std::string creating_archive = "\r\n\r\nCreating new archive file.\r\n";

// A member of an archive as U stores it: its header line, then lines with CR LF ends.
inline std::string member(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "<KOB>" + name + ":\t" + std::to_string(lines.size()) + " lines\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Creates the tree under root; directories named in it come first.
inline void make_tree(const std::filesystem::path& root, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    std::filesystem::path path = root / name;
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

// Reads the tree under root back; links are not followed.
inline Tree read_tree(const std::filesystem::path& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_symlink())
      tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = test_support::read_file(entry.path());
  }
  return tree;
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

// Runs KOB with args in directory, standard input on /dev/null.
inline test_support::RunResult run_kob(const std::filesystem::path& directory,
                                       const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.directory = directory;
  options.no_input = true;
  return test_support::run_program(kob_program, args, options);
}

// Starts KOB with args in directory, its console discarded; returns its pid.
inline pid_t start_kob(const std::filesystem::path& directory,
                       const std::vector<std::string>& args) {
  return test_support::start_program(kob_program, args, directory);
}

// One run of KOB: the directory before it, what it must print and leave, and its status.
struct Case {
  std::string name;
  std::vector<std::string> args;  // every argument
  Tree before;                    // the scratch directory before the run
  std::string out;                // every byte of standard output
  Tree after;                     // everything in the scratch directory after the run
  int status = 0;
  std::string directory = {};  // where KOB runs, relative to the scratch directory
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// Runs the case in a fresh scratch directory and compares console, files and status.
inline void check_case(const Case& c) {
  test_support::ScratchDirectory dir;
  make_tree(dir.path(), c.before);
  auto result = run_kob(dir.path() / c.directory, c.args);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(read_tree(dir.path()), c.after);
}

}  // namespace kob_test
