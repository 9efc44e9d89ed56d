/*
 * Starts programs by fork and execv and gathers what they leave behind. run_program feeds input
 * and drains both outputs in one poll loop, then reaps the child; start_program returns at once
 * and leaves the caller to pass the process id to wait_for. Failed system calls in the parent
 * throw, while a child that cannot enter its directory exits with 120 and one that cannot exec
 * with 121. The scratch directory and file helpers stand apart from this and touch only the file
 * system.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_pipe(int fds[2]) {
  // Close-on-exec keeps the child from holding its own copy of the input's write end, which would
  // hide end of input from it; the dup2 copies lack the flag and survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
}

// The words of a command line: the program path, then args.
std::vector<std::string> command_words(const std::filesystem::path& program,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// execv's argument vector over words, which must outlive it.
std::vector<char*> argument_vector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  make_pipe(err_pipe);
  std::vector<std::string> words = command_words(program, args);
  // Built before the fork, so the child need not allocate memory between fork and exec.
  std::vector<char*> argv = argument_vector(words);

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // _exit skips the exit handlers and stream buffers that the fork copied from the test process.
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(120);
    int input = in_pipe[0];
    if (options.no_input) input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.no_input || options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of the rest could wait for a child that is itself
    // waiting for its output to be read: write only what the pipe takes.
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  ::signal(SIGPIPE, SIG_IGN);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buffer[65536];
  // Each descriptor turns to -1 once closed, so the loop ends when the input is finished and both
  // outputs have reached end of file.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int k = 0; k < count; ++k) {
      // Any event counts, not just POLLIN or POLLOUT: a hang-up has to reach the read below, which
      // then returns 0 and closes the stream.
      if (fds[k].revents == 0) continue;
      int fd = fds[k].fd;
      if (fd == in_fd) {
        // May take only part: with 100 bytes left and 40 taken, written grows by 40 and a later
        // round offers the other 60.
        ssize_t n = ::write(fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A child that stops reading early gives EPIPE, as SIGPIPE is ignored; that ends the input
        // without failing the run.
        if (n < 0 || written == options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (fd == out_fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Reaped only after both outputs are drained, since a child blocked on a full pipe would never
  // exit.
  result.status = wait_for(pid);
  return result;
}

pid_t start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& directory) {
  std::vector<std::string> words = command_words(program, args);
  std::vector<char*> argv = argument_vector(words);
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if ((!directory.empty() && ::chdir(directory.c_str()) != 0) || null < 0) ::_exit(120);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> as_unprivileged_user() {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(unprivileged_user),
          "--regid=" + std::to_string(unprivileged_group), "--clear-groups", "--"};
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dostext-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Restore write bits so that read-only files and directories can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows symbolic links and could alter a target outside the scratch
    // directory.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, yet str() still returns an empty string.
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the check below.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ignored;
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> list_directory(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
