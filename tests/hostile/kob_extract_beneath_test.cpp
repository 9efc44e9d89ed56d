// Extraction writes only regular files beneath the current directory: a
// member name that leads out through a symbolic link (a directory part or the
// final name, dangling or not, absolute or relative) or names a FIFO, device,
// socket or directory is passed over with a message, never blocks, and the
// others are extracted; links that stay inside are followed, by the kernel's
// resolution and by the component walk kept for kernels without openat2.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <string>

#include "kob_extraction_scene.h"

namespace {

namespace fs = std::filesystem;
using namespace kob_extraction;
using test_support::Tree;
using test_support::write_file;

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

}  // namespace
