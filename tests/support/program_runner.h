#pragma once
// Running a built program as a black box, and scratch directories for it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;         // exit status, or 128 + signal number when killed
  std::string out;         // everything written to standard output (none when it was closed)
  std::string err;         // everything written to standard error (none when it was closed)
  bool signaled = false;   // ended by a signal, the kill at the deadline included
  bool timed_out = false;  // killed at the deadline
};

// A variable of the environment set to a value, or removed (no value).
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

// How the program runs. Standard output and error are pipes read by the
// runner, so the working directory holds only what the program wrote.
struct RunOptions {
  std::filesystem::path directory;        // working directory; empty keeps the current one
  std::string input;                      // bytes fed to standard input (a pipe), then closed
  bool no_input = false;                  // standard input is /dev/null instead
  std::filesystem::path input_file = {};  // standard input is this file instead, when set
  // The pipe stays open once input is written, until the program has ended:
  // a program that waits for the end of its input never sees it.
  bool keep_input_open = false;
  std::size_t pipe_capacity = 0;  // size asked for the input pipe (best effort); 0: the system's
  int closed_fd = -1;             // 0, 1 or 2: that standard stream is closed; -1: none
  std::vector<EnvironmentChange> environment = {};  // changes to the test's own environment
  std::uint64_t address_limit = 0;                  // RLIMIT_AS in bytes; 0: none
  std::uint64_t file_size_limit = 0;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored (a write past
                                      // it fails with EFBIG); 0: none
  std::uint64_t stack_limit = 0;      // RLIMIT_STACK in bytes; 0: as inherited
  int timeout_seconds = 0;            // killed after this long; 0: waited for however long
};

// The user and group (nobody, nogroup) that a test run as root hands its
// files to and runs a program as, where root would pass by permission bits.
constexpr uid_t unprivileged_user = 65534;
constexpr gid_t unprivileged_group = 65534;

// The command words that run the words after them as that user and group,
// without supplementary groups: setpriv's path, then its options.
std::vector<std::string> as_unprivileged_user();

// Runs program with args (argv[0] is the program path) and collects its output.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs body in a forked child of the test process, set up as run_program
// sets up a program (what the test process holds, such as a replaced
// allocator, goes with it): its return value is the exit status.
RunResult run_in_child(const std::function<int()>& body, const RunOptions& options = {});

// Starts program with args in directory (the current one when empty), its
// standard input and output on /dev/null and its standard error inherited,
// and returns at once with its process id.
pid_t start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& directory = {});

// Waits for the process pid: its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// A fresh directory under the system's temporary directory, removed (with
// everything in it, read-only files too) when the object goes away.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names of every file under root (directories end in '/'), each with its
// bytes (a symbolic link as "-> TARGET", anything else as "(special)"),
// sorted: what a run left on disk.
using Tree = std::vector<std::pair<std::string, std::string>>;
Tree snapshot(const std::filesystem::path& root);

// Whole-file helpers that fail the calling test (by throwing) on I/O errors.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
bool file_exists(const std::filesystem::path& path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::filesystem::path& path);

}  // namespace test_support
