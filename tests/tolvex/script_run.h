#pragma once
// One black-box run of tolvex under /bin/sh, for what the program harness
// cannot set up: a file size limit (ulimit -f), the thread cap in the
// environment, and standard input a pipe that may stay open after its bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#include "program_runner.h"

namespace tolvex_test {

constexpr std::size_t limit_unit = 512;  // ulimit -f counts 512-byte blocks

struct ScriptOutcome {
  int status = -1;     // exit status; -1 when the program had not ended in time
  std::string err;     // standard error
  std::string output;  // the output file
};

// Runs script under /bin/sh in directory with $0 the program and
// TOLVEX_THREADS=threads (unset for 0), standard input a pipe fed with
// input that stays open when keep_open is set (of pipe_capacity bytes where
// that is not 0 and the system allows it), standard error to a file; waits up to 30 s.
inline ScriptOutcome run_script(const test_support::ScratchDirectory& directory,
                                const std::string& script, unsigned threads,
                                const std::string& input, bool keep_open,
                                const std::string& output_name = "out",
                                std::size_t pipe_capacity = 0) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Best effort: the system may cap a pipe below the capacity asked for.
  if (pipe_capacity != 0) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(pipe_capacity));
  ::signal(SIGPIPE, SIG_IGN);
  std::string thread_value = std::to_string(threads);
  std::string err_path = (directory / "err").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.path().c_str()) != 0) ::_exit(120);
    if (threads != 0)
      ::setenv("TOLVEX_THREADS", thread_value.c_str(), 1);
    else
      ::unsetenv("TOLVEX_THREADS");
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fds[0], 0);
    ::dup2(err, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), TOLVEX_PATH, static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(fds[0]);
  for (std::size_t done = 0; done < input.size();) {
    ssize_t count = ::write(fds[1], input.data() + done, input.size() - done);
    if (count <= 0) break;  // the program has ended and closed the pipe
    done += static_cast<std::size_t>(count);
  }
  if (!keep_open) ::close(fds[1]);
  ScriptOutcome outcome;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int wait_status = 0;
    if (::waitpid(pid, &wait_status, WNOHANG) == pid) {
      outcome.status =
          WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (outcome.status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (keep_open) ::close(fds[1]);
  outcome.err = test_support::read_file(directory / "err");
  if (test_support::file_exists(directory / output_name))
    outcome.output = test_support::read_file(directory / output_name);
  return outcome;
}

// Under ulimit -f, with SIGXFSZ ignored, a write past the limit fails with
// EFBIG after the bytes below it: a file system full at an exact byte. (The
// limit holds for the file of standard error too, so it is at least 1.) The
// input is standard input unless named.
inline std::string limited(std::size_t units, const std::string& output = "out",
                           const std::string& input = "/dev/stdin") {
  return "trap '' XFSZ; ulimit -f " + std::to_string(units) + "; exec \"$0\" " + input + " " +
         output;
}

}  // namespace tolvex_test
