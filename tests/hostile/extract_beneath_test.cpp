// Extraction writes only regular files beneath the current directory: a
// member name that leads out through a symbolic link (a directory part or the
// final name, dangling or not, absolute or relative) or names a FIFO, device,
// socket or directory is passed over with a message, never blocks, and the
// others are extracted; links that stay inside are followed, by the kernel's
// resolution and by the component walk kept for kernels without openat2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "program_runner.h"
#include "safe_output.h"

namespace {

namespace fs = std::filesystem;
using test_support::Tree;
using test_support::write_file;

const std::string title = "eXplode archive\r\n\r\n";
const std::string leaves = "ERROR: Member name leads out of the current directory, not extracted: ";
const std::string special = "ERROR: Member name is not a regular file, not extracted: ";

std::string member(const std::string& name, const std::string& line) {
  return "<KOB>" + name + ":\t1 lines\r\n" + line + "\r\n";
}

// The console after the banner: up to "eXplode archive".
std::string after_banner(const std::string& out) {
  std::size_t at = out.find(title);
  return at == std::string::npos ? out : out.substr(at);
}

// scratch/outside holds the file that links lead to; scratch/work is where
// KOB runs, with links of every kind and special files at member names.
class LinkScene {
 public:
  LinkScene() : work_(scratch_ / "work"), outside_(scratch_ / "outside") {
    fs::create_directories(work_ / "sub");
    fs::create_directory(outside_);
    write_file(outside_ / "target", "keep\r\n");
    fs::create_directory_symlink("../outside", work_ / "out");   // directory part out
    fs::create_symlink("../outside/target", work_ / "esc");      // final name out, existing
    fs::create_symlink("../outside/missing", work_ / "dangle");  // final name out, dangling
    fs::create_symlink(work_ / "sub/abs", work_ / "abs");        // absolute, though inside
    fs::create_symlink("../work/sub/round", work_ / "round");    // out and back in
    fs::create_directory_symlink("sub", work_ / "in");           // stays inside
    fs::create_symlink("sub/../sub/made", work_ / "new");        // inside, dangling
    fs::create_symlink("loop", work_ / "loop");                  // resolves to nothing
    fs::create_directory(work_ / "dir");
    EXPECT_EQ(::mkfifo((work_ / "fifo").c_str(), 0644), 0);
    bind_socket(work_ / "sock");
  }
  ~LinkScene() {
    if (socket_ >= 0) ::close(socket_);
  }
  LinkScene(const LinkScene&) = delete;
  LinkScene& operator=(const LinkScene&) = delete;

  const fs::path& work() const { return work_; }
  const fs::path& root() const { return scratch_.path(); }

 private:
  void bind_socket(const fs::path& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = path.string();
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  test_support::ScratchDirectory scratch_;
  fs::path work_, outside_;
  int socket_ = -1;
};

TEST(ExtractBeneath, LinksOutAndSpecialFilesRefusedOthersExtracted) {
  LinkScene scene;
  // A device at a name is made where the system lets us (root in CI).
  bool have_device = ::mknod((scene.work() / "dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::string archive = member("plain", "p") + member("out/x", "1") + member("esc", "2") +
                        member("dangle", "3") + member("abs", "4") + member("round", "5") +
                        member("in/t", "6") + member("new", "7") + member("fifo", "8") +
                        member("sock", "9") + member("dir", "10") + member("last", "l");
  if (have_device) archive += member("dev", "11");
  write_file(scene.work() / "ARC.KOB", archive);
  Tree before = test_support::snapshot(scene.root());

  test_support::RunOptions options;
  options.directory = scene.work();
  options.no_input = true;
  options.timeout_seconds = 10;
  auto run = test_support::run_program(KOB_PATH, {"a", "arc"}, options);

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 255);
  std::string expected = title + "Extracting plain:\t1 lines\r\n" + leaves + "out/x:\t1 lines\r\n" +
                         leaves + "esc:\t1 lines\r\n" + leaves + "dangle:\t1 lines\r\n" + leaves +
                         "abs:\t1 lines\r\n" + leaves + "round:\t1 lines\r\n" +
                         "Extracting in/t:\t1 lines\r\nExtracting new:\t1 lines\r\n" + special +
                         "fifo:\t1 lines\r\n" + special + "sock:\t1 lines\r\n" + special +
                         "dir:\t1 lines\r\nExtracting last:\t1 lines\r\n";
  if (have_device) expected += special + "dev:\t1 lines\r\n";
  EXPECT_EQ(after_banner(run.out), expected);
  EXPECT_EQ(run.err, "");

  // Only the three files inside the tree are new; nothing else changed.
  Tree after = before;
  after.emplace_back("work/plain", "p\r\n");
  after.emplace_back("work/last", "l\r\n");
  after.emplace_back("work/sub/t", "6\r\n");
  after.emplace_back("work/sub/made", "7\r\n");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(test_support::snapshot(scene.root()), after);
}

// The component walk resolves as the kernel does: each name of the scene
// opened for writing (O_CREAT, no O_EXCL) gives a file or this errno.
struct WalkCase {
  const char* name;
  int error;            // 0: opened
  const char* created;  // the file it opened, relative to work/, when error is 0
};

// clang-format off
const WalkCase walk_cases[] = {
    {"plain", 0, "plain"},
    {"./sub/./t", 0, "sub/t"},
    {"in/t", 0, "sub/t"},
    {"new", 0, "sub/made"},
    {"out/x", EXDEV, nullptr},
    {"out", EXDEV, nullptr},
    {"esc", EXDEV, nullptr},
    {"dangle", EXDEV, nullptr},
    {"abs", EXDEV, nullptr},
    {"round", EXDEV, nullptr},
    {"/etc/passwd", EXDEV, nullptr},
    {"loop", ELOOP, nullptr},
    {"dir", EISDIR, nullptr},
    {"sub/", EISDIR, nullptr},
    {"fifo", ENXIO, nullptr},
    {"nodir/f", ENOENT, nullptr},
    {"plain/f", ENOTDIR, nullptr},
};
// clang-format on

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkBeneath : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkBeneath, ResolvesBeneathTheTree) {
  const WalkCase& c = GetParam();
  LinkScene scene;
  write_file(scene.work() / "plain", "old\r\n");
  Tree before = test_support::snapshot(scene.root());
  fs::path previous = fs::current_path();
  fs::current_path(scene.work());
  errno = 0;
  int fd = kob::walk_beneath(c.name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  int error = errno;
  fs::current_path(previous);
  if (c.error != 0) {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(test_support::snapshot(scene.root()), before);
    return;
  }
  ASSERT_GE(fd, 0) << std::strerror(error);
  ASSERT_EQ(::write(fd, "w", 1), 1);
  ::close(fd);
  std::string created = test_support::read_file(scene.work() / c.created);
  EXPECT_EQ(created.substr(0, 1), "w");
}

std::string walk_name(const testing::TestParamInfo<WalkCase>& info) {
  std::string name;
  for (const char* at = info.param.name; *at != '\0'; ++at)
    name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Names, WalkBeneath, testing::ValuesIn(walk_cases), walk_name);

// A write to an extracted file that fails (here the file-size limit, as a
// full disk would) still ends the run, at close or in the middle of a member;
// the file keeps what was written and the files before it stay complete.
struct WriteCase {
  std::string name;
  std::string archive;
  std::string out;  // console after the banner
  Tree files;       // every file in the directory afterwards, ARC.KOB aside
};

std::string lines(const std::string& name, int count, std::size_t width) {
  std::string text = "<KOB>" + name + ":\t" + std::to_string(count) + " lines\r\n";
  for (int k = 0; k < count; ++k) text += std::string(width, 'y') + "\r\n";
  return text;
}

// Larger than the console's text.
constexpr std::uint64_t size_limit = 1000;
const std::string failure = "ERROR: Output failure in copying data.";

// The first size_limit bytes of a member's text.
std::string head_of(const std::string& member_text) {
  return member_text.substr(member_text.find("\r\n") + 2, size_limit);
}

// clang-format off
const WriteCase write_cases[] = {
    {"at_close", member("a", "x") + lines("b", 200, 8) + member("c", "z"),
     title + "Extracting a:\t1 lines\r\nExtracting b:\t200 lines\r\n" + failure,
     {{"a", "x\r\n"}, {"b", head_of(lines("b", 200, 8))}}},
    {"while_writing", member("a", "x") + lines("b", 2000, 253) + member("c", "z"),
     title + "Extracting a:\t1 lines\r\nExtracting b:\t2000 lines\r\n" + failure,
     {{"a", "x\r\n"}, {"b", head_of(lines("b", 2000, 253))}}},
};
// clang-format on

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ExtractWriteFailure : public testing::TestWithParam<WriteCase> {};

TEST_P(ExtractWriteFailure, EndsTheRun) {
  const WriteCase& c = GetParam();
  test_support::ScratchDirectory dir;
  write_file(dir / "ARC.KOB", c.archive);
  test_support::RunOptions options;
  options.directory = dir.path();
  options.no_input = true;
  options.timeout_seconds = 20;
  options.file_size_limit = size_limit;
  // The archive itself is larger than the limit: only writing is limited.
  auto run = test_support::run_program(KOB_PATH, {"a", "arc"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(after_banner(run.out), c.out);
  Tree files = test_support::snapshot(dir.path());
  std::erase_if(files, [](const auto& file) { return file.first == "ARC.KOB"; });
  EXPECT_EQ(files, c.files);
}

std::string write_name(const testing::TestParamInfo<WriteCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Limits, ExtractWriteFailure, testing::ValuesIn(write_cases), write_name);

}  // namespace
