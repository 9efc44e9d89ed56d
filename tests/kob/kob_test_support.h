#pragma once
// Running the built KOB in a scratch directory, and the directory's contents
// before and after a run, as (path, content) pairs.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"

namespace kob_test {

// The contents of a directory tree: a path relative to the root maps to the
// file's bytes; a path ending in '/' is a directory (content empty); a content
// beginning with "-> " is a symbolic link to the rest of it.
using Tree = std::map<std::string, std::string>;

// The console screen KOB draws before every command for the archive argument
// "t" (archive name T.KOB, 5 characters, so the archive line starts at column 28).
inline const std::string banner_t =
    "\x1b[2J\x1b[2;22HKOB (MSDOS Version 2)\x1b[3;29HText file archive manager"
    "\x1b[5;28HProcessing archive T.KOB\x1b[7;1H";

// Creates the tree under root; directories named in it come first.
inline void make_tree(const std::filesystem::path& root, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    std::filesystem::path path = root / name;
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(path);
    } else if (content.starts_with("-> ")) {
      std::filesystem::create_directories(path.parent_path());
      std::filesystem::create_symlink(content.substr(3), path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      test_support::write_file(path, content);
    }
  }
}

// Reads the tree under root back; links are not followed.
inline Tree read_tree(const std::filesystem::path& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = test_support::read_file(entry.path());
    }
  }
  return tree;
}

// Runs KOB with args in directory.
inline test_support::RunResult run_kob(const std::filesystem::path& directory,
                                       const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.directory = directory;
  options.no_input = true;
  return test_support::run_program(KOB_PROGRAM, args, options);
}

}  // namespace kob_test
