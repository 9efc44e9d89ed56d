// The component walk of extraction, kept for kernels without openat2,
// resolves names beneath the current directory as the kernel does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "kob_extraction_scene.h"
#include "safe_output.h"

namespace {

namespace fs = std::filesystem;
using namespace kob_extraction;
using test_support::Tree;
using test_support::write_file;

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

}  // namespace
