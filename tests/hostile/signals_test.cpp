// Signals as the programs meet them: a file size limit is a failed write with
// the program's own message and status, never a death by SIGXFSZ; tolvpack
// leaves no temporary file behind when a signal ends it, ends as that signal
// would, and lets a signal that was ignored when it started stay ignored.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "test_texts.h"

namespace {

namespace fs = std::filesystem;
using test_support::list_directory;
using test_support::read_file;
using test_support::ScratchDirectory;
using test_support::write_file;

// How a program is started: its words, directory, standard input, the
// signals it finds ignored, and a file size limit with SIGXFSZ left as the
// system sets it (its default action ends the program).
struct Launch {
  fs::path program;
  std::vector<std::string> args;
  fs::path directory;
  int input_fd = -1;  // standard input; -1 for /dev/null
  std::vector<int> ignored;
  std::uint64_t file_size_limit = 0;  // RLIMIT_FSIZE in bytes; 0: none
};

struct Ended {
  bool signaled = false;
  int signal = 0;   // the signal that ended it
  int status = -1;  // the exit status otherwise
  std::string out;
  std::string err;
};

// A started program whose standard output and error go to files outside
// its directory. Forked here: the runner waits for its programs, ignores
// SIGXFSZ under a size limit and sets no signal to be ignored.
class Child {
 public:
  explicit Child(const Launch& launch) {
    std::string out_path = (capture_ / "out").string();
    std::string err_path = (capture_ / "err").string();
    std::string program = launch.program.string();
    std::vector<std::string> words = launch.args;
    std::vector<char*> argv = {program.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // Only calls that are safe between fork and exec.
    int in = launch.input_fd >= 0 ? launch.input_fd : ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0)
      ::_exit(126);
    if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
    for (int signal_number : launch.ignored) ::signal(signal_number, SIG_IGN);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (launch.file_size_limit != 0) {
      rlimit limit{launch.file_size_limit, launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Waits (at most 30 s, then kills it) for the program to end.
  Ended wait() {
    int wait_status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid_, &wait_status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &wait_status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waited_ = true;
    Ended ended;
    ended.signaled = WIFSIGNALED(wait_status);
    if (ended.signaled)
      ended.signal = WTERMSIG(wait_status);
    else
      ended.status = WEXITSTATUS(wait_status);
    ended.out = read_file(capture_ / "out");
    ended.err = read_file(capture_ / "err");
    return ended;
  }

 private:
  ScratchDirectory capture_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// The file size limit of the table below, and texts well beyond it.
constexpr std::uint64_t size_limit = 64 * 1024;
const std::string large_text = test_support::english_text(300 * 1024, 27);

// A compressed file of 300 000 bytes 'a' at one bit each: the first tree
// and the context tree of 'a' hold the escape (0) and 'a' (1), every other
// context tree the escape alone.
std::string many_a_file() {
  std::string bits = "011";
  for (int bit = 0; bit < 8; ++bit) bits += ('a' >> bit) & 1 ? '1' : '0';
  std::string stream = bits + std::string('a', '1') + bits + std::string(255 - 'a', '1');
  stream += std::string(300000, '1');
  std::string file = {'\0', '\0', '\x04', '\x93', '\xe0'};  // type 0, count 300 000
  unsigned pending = 0;
  for (std::size_t k = 0; k < stream.size(); ++k) {
    if (stream[k] == '1') pending |= 1u << (k % 8);
    if (k % 8 == 7 || k + 1 == stream.size()) {
      file += static_cast<char>(pending);
      pending = 0;
    }
  }
  return test_support::with_crlf(file);
}

struct LimitCase {
  std::string name;
  fs::path program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> set_up;
  int status;
  std::string out;                // standard output; for KOB, the text it ends with
  std::string err;                // standard error
  std::vector<std::string> left;  // the directory's names afterwards
  std::string written_name;       // a file holding exactly size_limit bytes of...
  std::string written_prefix;     // ...these bytes' beginning
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

const std::string kob_archive = "<KOB>a.txt:\t1 lines\r\nalpha\r\n";

// clang-format off
const LimitCase limit_cases[] = {
    {"shellwrap", SHELLWRAP_PATH, {"out.sh", "big.txt"},
     [](const fs::path& dir) { write_file(dir / "big.txt", large_text); }, 33, "",
     "a - big.txt\r\nFATAL ERROR: output: cant write out.sh: File too large\r\n",
     {"big.txt", "out.sh"}, "out.sh", "# This is a shell archive."},
    {"kob_update", KOB_PATH, {"u", "arc", "m.txt"},
     [](const fs::path& dir) {
       write_file(dir / "ARC.KOB", kob_archive);
       write_file(dir / "m.txt", large_text);
     },
     255, "ERROR: ", "", {}, "", ""},
    {"tolvex", TOLVEX_PATH, {"in.huf", "out"},
     [](const fs::path& dir) { write_file(dir / "in.huf", many_a_file()); }, 248, "",
     "Cannot write output file out: File too large (Error 8)\r\n", {"in.huf", "out"}, "out",
     std::string(size_limit, 'a')},
    {"tolvpack", TOLVPACK_PATH, {"big.txt", "out.huf"},
     [](const fs::path& dir) { write_file(dir / "big.txt", large_text); }, 248, "",
     "Cannot write output file out.huf: File too large (Error 8)\r\n", {"big.txt"}, "", ""},
};
// clang-format on

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, IsAWriteFailureWithTheProgramsOwnMessage) {
  const LimitCase& c = GetParam();
  ScratchDirectory dir;
  c.set_up(dir.path());
  Child child({c.program, c.args, dir.path(), -1, {}, size_limit});
  Ended ended = child.wait();
  ASSERT_FALSE(ended.signaled) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.status, c.status);
  EXPECT_EQ(ended.err, c.err);
  if (c.program == fs::path(KOB_PATH)) {
    // The archive is as it was; the message is the last line shown.
    EXPECT_EQ(read_file(dir / "ARC.KOB"), kob_archive);
    EXPECT_NE(ended.out.rfind(c.out), std::string::npos) << ended.out;
    EXPECT_EQ(ended.out.find('\n', ended.out.rfind(c.out)), std::string::npos) << ended.out;
    return;
  }
  EXPECT_EQ(ended.out, c.out);
  EXPECT_EQ(list_directory(dir.path()), c.left);
  if (!c.written_name.empty()) {
    std::string written = read_file(dir / c.written_name);
    EXPECT_EQ(written.size(), size_limit);
    EXPECT_EQ(written.substr(0, c.written_prefix.size()), c.written_prefix);
  }
}

std::string limit_name(const testing::TestParamInfo<LimitCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Programs, FileSizeLimit, testing::ValuesIn(limit_cases), limit_name);

// tolvpack reading a pipe held open, with its output "out" under a temporary
// name beside it: the pipe's write end, and the child.
struct WaitingPack {
  ScratchDirectory dir;
  int feed = -1;
  std::unique_ptr<Child> child;

  explicit WaitingPack(std::vector<int> ignored) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    child = std::make_unique<Child>(
        Launch{TOLVPACK_PATH, {"/dev/stdin", "out"}, dir.path(), fds[0], std::move(ignored), 0});
    ::close(fds[0]);
    feed = fds[1];
    write_text("first half\n");
  }
  ~WaitingPack() {
    if (feed >= 0) ::close(feed);
  }
  void write_text(const std::string& text) const {
    EXPECT_EQ(::write(feed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // True once the temporary output exists (within 10 s).
  bool temporary_made() const {
    for (int tries = 0; tries < 5000; ++tries) {
      for (const std::string& name : list_directory(dir.path()))
        if (name.starts_with("out.")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  Ended finish(const std::string& rest) {
    write_text(rest);
    ::close(feed);
    feed = -1;
    return child->wait();
  }
};

std::string signal_name(const testing::TestParamInfo<int>& info) {
  if (info.param == SIGRTMIN) return "RTMIN";
  const char* name = sigabbrev_np(info.param);
  return name != nullptr ? name : "signal_" + std::to_string(info.param);
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheTemporaryOutputAndEndsAsTheSignalWould) {
  WaitingPack pack({});
  ASSERT_TRUE(pack.temporary_made());
  ASSERT_EQ(::kill(pack.child->pid(), GetParam()), 0);
  Ended ended = pack.child->wait();
  EXPECT_TRUE(ended.signaled);
  EXPECT_EQ(ended.signal, GetParam());
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(list_directory(pack.dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Tolvpack, EndingSignal,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGVTALRM, SIGRTMIN),
                         signal_name);

class IgnoredSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, StaysIgnoredAndTheRunGoesOn) {
  WaitingPack pack({GetParam()});
  ASSERT_TRUE(pack.temporary_made());
  ASSERT_EQ(::kill(pack.child->pid(), GetParam()), 0);
  Ended ended = pack.finish("second half\n");
  ASSERT_FALSE(ended.signaled) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(list_directory(pack.dir.path()), std::vector<std::string>{"out"});
  // What it wrote expands to the whole text.
  test_support::RunOptions options;
  options.directory = pack.dir.path();
  test_support::RunResult expanded = test_support::run_program(TOLVEX_PATH, {"out"}, options);
  EXPECT_EQ(expanded.status, 0);
  EXPECT_EQ(expanded.out, "first half\r\nsecond half\r\n");
}

INSTANTIATE_TEST_SUITE_P(Tolvpack, IgnoredSignal, testing::Values(SIGHUP, SIGINT, SIGTERM, SIGUSR1),
                         signal_name);

}  // namespace
