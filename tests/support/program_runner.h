#pragma once
// Running a built program as a black box, and scratch directories for it.

#include <sys/types.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number when killed
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

struct RunOptions {
  std::filesystem::path directory;  // working directory; empty keeps the current one
  std::string input;                // bytes fed to standard input, then closed
  bool no_input = false;            // standard input is /dev/null instead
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

// Whole-file helpers that fail the calling test (by throwing) on I/O errors.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
bool file_exists(const std::filesystem::path& path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::filesystem::path& path);

}  // namespace test_support
