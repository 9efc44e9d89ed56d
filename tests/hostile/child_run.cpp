/*
 * Forks a child that redirects its standard streams, applies the requested limits and execs the
 * program, while the parent polls until it ends or the deadline passes and then reads the captured
 * output back. Separately, a directory tree is turned into a sorted list of names and contents, so
 * two states of it can be compared directly. Strings and argument pointers are prepared before the
 * fork, leaving the child only system calls.
 */
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "program_runner.h"

namespace hostile {

namespace fs = std::filesystem;

namespace {

// The child between fork and exec: only calls that are safe there.
[[noreturn]] void become_program(const ChildOptions& options, const std::vector<char*>& argv,
                                 const char* input, int out_fd, int err_fd) {
  // Opened before the chdir below, so a relative input path is resolved from the parent's working
  // directory.
  int in_fd = ::open(input, O_RDONLY);
  if (in_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0)
    ::_exit(126);
  // A descriptor of 0 to 2 is itself one of the standard streams by now and must stay open.
  if (in_fd > 2) ::close(in_fd);
  if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
  if (options.file_size_limit != 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{options.file_size_limit, options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  // Comes after the dup2 calls, which would otherwise open the stream again.
  if (options.closed_fd >= 0) ::close(options.closed_fd);
  if (options.stack_limit != 0) {
    rlimit limit{options.stack_limit, options.stack_limit};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
  }
  if (options.address_limit != 0) {
    rlimit limit{options.address_limit, options.address_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  ::execv(argv[0], argv.data());
  ::_exit(126);
}

}  // namespace

ChildResult run_child(const ChildOptions& options) {
  test_support::ScratchDirectory capture;
  std::string out_path = (capture / "out").string();
  std::string err_path = (capture / "err").string();
  int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot create the capture files");
  std::string program = options.program.string();
  std::vector<std::string> words = options.args;
  // These pointers lead into program and words, so neither may change before the exec.
  std::vector<char*> argv = {program.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string input = options.input.empty() ? std::string("/dev/null") : options.input.string();

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) become_program(options, argv, input.c_str(), out_fd, err_fd);
  ::close(out_fd);
  ::close(err_fd);

  ChildResult result;
  int wait_status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // The pause doubles from 20 microseconds up to 5000 (20, 40, ... 2560, 5000): short runs are
  // noticed quickly and long ones cost little polling.
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    pid_t done = ::waitpid(child, &wait_status, WNOHANG);
    if (done == child) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wait_status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  // SIGKILL (9) gives 137; signaled tells this apart from a program that exits with 137 itself.
  if (WIFSIGNALED(wait_status)) {
    result.signaled = true;
    result.status = 128 + WTERMSIG(wait_status);
  } else {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = test_support::read_file(out_path);
  result.err = test_support::read_file(err_path);
  return result;
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    std::string name = path.lexically_relative(root).string();
    // Does not follow links, so a dangling link is still recorded by its target text.
    fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      tree.emplace_back(name, "-> " + fs::read_symlink(path).string());
    } else if (fs::is_directory(status)) {
      tree.emplace_back(name + "/", "");
    } else if (fs::is_regular_file(status)) {
      tree.emplace_back(name, test_support::read_file(path));
    } else {
      // Recorded without opening, since reading a FIFO could block.
      tree.emplace_back(name, "(special)");
    }
  }
  // Directory iteration order is unspecified; sorting makes equal trees compare equal.
  std::sort(tree.begin(), tree.end());
  return tree;
}

}  // namespace hostile
