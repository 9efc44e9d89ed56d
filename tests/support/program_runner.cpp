/*
 * Starts programs and function bodies in forked children and gathers what they leave behind: an
 * exit status, two output streams and files on disk. run_program and run_in_child differ just in
 * the start function they hand to run_child, which makes three pipes, forks, lets set_up_child
 * arrange the child, then feeds and drains the pipes in one poll loop before it reaps.
 * start_program returns with its child still running, so its caller must pair it with wait_for.
 * Setup errors in the parent are thrown with the errno text, while those in the child can only
 * show as exit status 120, 121 or 126.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace test_support {

namespace {

// Call this straight after the system call that failed, since the message is built from the
// current errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The close-on-exec flag is not copied by dup2, so the copies on streams 0 to 2 survive exec while
// the pipe's original descriptors close.
void make_pipe(int fds[2]) {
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
  // The pointers lead into the strings' own storage, so changing words or one of its strings
  // afterwards can leave argv dangling. The closing null is how exec finds the end.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

namespace {

// The environment a program runs with: the test's own with the changes made.
std::vector<std::string> changed_environment(const std::vector<EnvironmentChange>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The '=' must follow the name directly: a change to PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x", whose character 4 is 'E'. The size test comes first so that the index is in
    // range.
    bool changed = std::any_of(changes.begin(), changes.end(), [&](const EnvironmentChange& c) {
      return text.size() > c.name.size() && text.starts_with(c.name) && text[c.name.size()] == '=';
    });
    if (!changed) entries.emplace_back(text);
  }
  // A change without a value adds nothing here, so dropping the inherited entry above is what
  // removes the variable.
  for (const EnvironmentChange& change : changes)
    if (change.value) entries.push_back(change.name + "=" + *change.value);
  return entries;
}

// The child between fork and exec: its standard streams, directory, stream
// closed and limits; status 120 when one cannot be set up. Only calls that
// are safe there.
void set_up_child(const RunOptions& options, const int (&in_pipe)[2], const int (&out_pipe)[2],
                  const int (&err_pipe)[2]) {
  // The runner's ends are not the child's to hold (a body that runs without
  // exec would keep its own input open).
  ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int in_fd = in_pipe[0];
  // no_input wins over input_file, and either one replaces the pipe as the source of standard
  // input.
  if (options.no_input) {
    in_fd = ::open("/dev/null", O_RDONLY);
  } else if (!options.input_file.empty()) {
    in_fd = ::open(options.input_file.c_str(), O_RDONLY);
  }
  if (in_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0)
    ::_exit(120);
  // in_fd may be the same descriptor as in_pipe[0]. The second close then just fails, as nothing
  // is opened in between. Numbers up to 2 are skipped because they are the streams themselves.
  for (int fd : {in_fd, in_pipe[0], out_pipe[1], err_pipe[1]}) {
    if (fd > 2) ::close(fd);
  }
  // The directory changes after input_file is opened, so a relative input path is resolved against
  // the test's own directory.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(120);
  ::signal(SIGPIPE, SIG_DFL);
  // An ignored signal stays ignored across exec, which is why setting it here still affects the
  // program.
  if (options.file_size_limit != 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{options.file_size_limit, options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
  }
  if (options.stack_limit != 0) {
    rlimit limit{options.stack_limit, options.stack_limit};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(120);
  }
  if (options.address_limit != 0) {
    rlimit limit{options.address_limit, options.address_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(120);
  }
  // This comes last because a stream closed earlier would be filled again by dup2, or its number
  // reused by an open.
  if (options.closed_fd >= 0) ::close(options.closed_fd);
}

// Starts the child (start runs in it, after set_up_child) and runs it to its
// end: feeds its standard input, collects its output, kills it at the
// deadline.
RunResult run_child(const std::function<void()>& start, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  make_pipe(err_pipe);
  // Best effort: the system may cap a pipe below the capacity asked for.
  if (options.pipe_capacity != 0)
    ::fcntl(in_pipe[1], F_SETPIPE_SZ, static_cast<int>(options.pipe_capacity));

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  // start comes back only when exec failed, and the child must then exit here rather than go on as
  // a second copy of the test.
  if (pid == 0) {
    set_up_child(options, in_pipe, out_pipe, err_pipe);
    start();
    ::_exit(126);  // not started: as a shell says of a program it cannot run
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  int held_fd = -1;  // the input pipe kept open once written
  // Setting in_fd to -1 takes the input out of the poll loop, which could not end otherwise,
  // whether the pipe is closed or parked in held_fd.
  auto input_done = [&] {
    if (options.keep_input_open) {
      held_fd = in_fd;
    } else {
      ::close(in_fd);
    }
    in_fd = -1;
  };
  // With nothing to write the pipe is finished at once, so a child reading it sees the end of
  // input immediately unless the pipe is to be held open.
  if (options.no_input || !options.input_file.empty() || options.input.empty()) {
    input_done();
  } else {
    // A blocking write of the rest could wait for a child that is itself
    // waiting for its output to be read: write only what the pipe takes.
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  ::signal(SIGPIPE, SIG_IGN);
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(options.timeout_seconds);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buffer[65536];
  // The loop follows the pipes and not the process: a background process that inherited an output
  // stream keeps it going after the program has ended.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    if (options.timeout_seconds > 0 && clock::now() >= deadline) {
      // What holds the pipes now (a process the program started) is not waited for.
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // The array is packed afresh in each round, so a slot's position says nothing about its
    // stream; the descriptor is compared instead.
    pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    int wait_ms = -1;
    if (options.timeout_seconds > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      // A negative wait would mean forever to poll, so a deadline that has just passed is clamped
      // to 0.
      wait_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int k = 0; k < count; ++k) {
      // A hang-up or error also sets revents. It is not tested by name, because the read or write
      // below then reports it.
      if (fds[k].revents == 0) continue;
      int fd = fds[k].fd;
      if (fd == in_fd) {
        ssize_t n = ::write(fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // The pipe is full or the call was interrupted; written is unchanged, so the next round
        // sends the same bytes again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
          ::close(in_fd);  // the program has ended and closed the pipe
          // The unsent input is dropped without an error, and the loop goes on collecting output.
          in_fd = -1;
        } else if (written == options.input.size()) {
          input_done();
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
  // Descriptors are still open here only after the deadline broke the loop; a normal end leaves
  // all three at -1.
  for (int fd : {out_fd, err_fd, in_fd}) {
    if (fd >= 0) ::close(fd);
  }
  int wait_status = 0;
  for (;;) {
    // Closed streams do not prove that the program has ended, so a run with a deadline is checked
    // every millisecond. Without a deadline, or once the kill is sent, a blocking wait will do,
    // and the deadline test below is not reached.
    const bool watch = options.timeout_seconds > 0 && !result.timed_out;
    pid_t done = ::waitpid(pid, &wait_status, watch ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      fail("waitpid");
    }
    if (clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Closing this before the child was reaped would have given it the end of input that
  // keep_input_open withholds.
  if (held_fd >= 0) ::close(held_fd);
  result.signaled = WIFSIGNALED(wait_status);
  // Killed by SIGKILL, signal 9, gives 137. A program can also exit with 137 itself, and signaled
  // tells the two apart.
  result.status = result.signaled ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  return result;
}

}  // namespace

// The argument and environment arrays are built before the fork, since allocating in the child
// could hang on a lock another thread held. execve does no PATH search, so program must be a path.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> words = command_words(program, args);
  std::vector<char*> argv = argument_vector(words);
  std::vector<std::string> environment = changed_environment(options.environment);
  std::vector<char*> envp = argument_vector(environment);
  return run_child([&] { ::execve(argv[0], argv.data(), envp.data()); }, options);
}

// The body's changes to memory stay in the child. _exit skips exit handlers and stdio flushing, so
// buffered output must be flushed by the body, and just the low 8 bits of its result survive: 256
// reads as 0.
RunResult run_in_child(const std::function<int()>& body, const RunOptions& options) {
  return run_child(
      [&] {
        for (const EnvironmentChange& change : options.environment) {
          if (change.value) {
            ::setenv(change.name.c_str(), change.value->c_str(), 1);
          } else {
            ::unsetenv(change.name.c_str());
          }
        }
        ::_exit(body());
      },
      options);
}

pid_t start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& directory) {
  std::vector<std::string> words = command_words(program, args);
  std::vector<char*> argv = argument_vector(words);
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Opened for reading and writing because one descriptor serves as both standard input and
    // output.
    int null = ::open("/dev/null", O_RDWR);
    if ((!directory.empty() && ::chdir(directory.c_str()) != 0) || null < 0) ::_exit(120);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  return pid;
}

// Works once per child: a second call for a pid already reaped throws.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The path is absolute because the exec calls here search no PATH. The final "--" ends setpriv's
// options, so the words appended after it are taken as the command.
std::vector<std::string> as_unprivileged_user() {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(unprivileged_user),
          "--regid=" + std::to_string(unprivileged_group), "--clear-groups", "--"};
}

ScratchDirectory::ScratchDirectory() {
  // mkdtemp writes the chosen name over the X's in place, so pattern must be a modifiable string
  // and holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "dostext-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Restore write bits so that read-only files and directories can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows symbolic links, so links are skipped to leave targets outside
    // the directory alone. A directory gets its bits before the iterator steps into it.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

Tree snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    std::string name = path.lexically_relative(root).string();
    // The link itself is examined, not its target, so a link l to a is recorded as "l" with "->
    // a", and a dangling link causes no error.
    fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      tree.emplace_back(name, "-> " + fs::read_symlink(path).string());
    } else if (fs::is_directory(status)) {
      tree.emplace_back(name + "/", "");
    } else if (fs::is_regular_file(status)) {
      tree.emplace_back(name, read_file(path));
    } else {
      tree.emplace_back(name, "(special)");
    }
  }
  // Directory order is unspecified; sorting lets two snapshots be compared directly.
  std::sort(tree.begin(), tree.end());
  return tree;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, which is harmless here: the result is still an empty
  // string.
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a full disk is caught here and not lost in the
  // destructor.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ignored;
  // A dangling symbolic link counts as existing. A lookup that fails, such as in an unreadable
  // directory, gives false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> list_directory(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
