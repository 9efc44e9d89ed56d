#pragma once
// Running a built program in a forked child under a hostile environment: a
// standard stream closed, an address-space, file-size or stack limit, a
// deadline.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hostile {

struct ChildOptions {
  std::filesystem::path program;
  std::vector<std::string> args;      // after the program's name
  std::filesystem::path directory;    // working directory of the run
  std::filesystem::path input;        // standard input; empty for /dev/null
  int closed_fd = -1;                 // 0, 1 or 2: that stream is closed; -1: none
  std::uint64_t address_limit = 0;    // RLIMIT_AS in bytes; 0: none
  std::uint64_t file_size_limit = 0;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); 0: none
  std::uint64_t stack_limit = 0;      // RLIMIT_STACK in bytes; 0: as inherited
  int timeout_seconds = 20;           // the child is killed after this long
};

struct ChildResult {
  int status = -1;         // exit status, or 128 + signal number
  bool signaled = false;   // ended by a signal (a kill at the deadline included)
  bool timed_out = false;  // killed at the deadline
  std::string out;         // standard output (empty when it was closed)
  std::string err;         // standard error (empty when it was closed)
};

// Runs the program; standard output and error are collected through files
// outside the working directory, so the directory holds only what the
// program wrote.
ChildResult run_child(const ChildOptions& options);

// The names of every file under root (directories end in '/'), each with its
// bytes (a symbolic link as "-> TARGET"): what a run left on disk.
using Tree = std::vector<std::pair<std::string, std::string>>;
Tree snapshot(const std::filesystem::path& root);

}  // namespace hostile
