// D and U in a hostile directory: an archive that exists but cannot be read,
// a KOB.TMP that is not the run's own, and rotations that cannot complete
// leave every file as it was; the new archive keeps the old one's mode and,
// under root, its owner. A writes the files it creates under any umask.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using kob_test::Tree;

// The unprivileged user and group that a run as root drops to.
constexpr uid_t nobody = test_support::unprivileged_user;
constexpr gid_t nogroup = test_support::unprivileged_group;

const std::string& d_title = kob_test::delete_title;
const std::string& u_title = kob_test::update_title;
const std::string a2 = "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n";
const std::string b1 = "<KOB>b.txt:\t1 lines\r\nx\r\n";
const std::string old_backup = "old backup\r\n";

bool is_root() { return ::geteuid() == 0; }

// How a run is started: directly, or (as root) as the unprivileged user, and
// with a umask of its own.
struct Launch {
  bool as_nobody = false;
  int umask = -1;  // -1: the test's own
};

// Runs KOB in directory and returns what the console shows after the banner
// screen (which ends by moving the cursor to row 7, column 1).
test_support::RunResult run_kob(const fs::path& directory, const std::vector<std::string>& args,
                                Launch launch = {}) {
  std::vector<std::string> command;
  if (launch.as_nobody) command = test_support::as_unprivileged_user();
  if (launch.umask >= 0) {
    char mask[16];
    std::snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(launch.umask) & 0777u);
    command.insert(command.end(),
                   {"/bin/sh", "-c", std::string("umask ") + mask + "; exec \"$0\" \"$@\""});
  }
  command.push_back(kob_test::kob_program.string());
  command.insert(command.end(), args.begin(), args.end());
  test_support::RunOptions options;
  options.directory = directory;
  options.no_input = true;
  std::string program = command.front();
  command.erase(command.begin());
  auto result = test_support::run_program(program, command, options);
  result.out = kob_test::after_banner(result.out);
  return result;
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A scratch directory that the unprivileged user may work in too.
struct OpenDirectory : test_support::ScratchDirectory {
  OpenDirectory() { fs::permissions(path(), fs::perms::all); }
};

// One hostile set-up: the files, then what the set-up does to them.
struct HostileCase {
  std::string name;
  std::vector<std::string> args;
  Tree before;
  void (*prepare)(const fs::path& dir);  // links, FIFOs, modes, owners; may be null
  std::string out;                       // the console after the banner screen
  Tree after;
  int status;
  bool needs_root = false;  // the set-up hands a file to another user
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
std::vector<HostileCase> temporary_file_cases() {
  const Tree archive_and_backup = {{"T.KOB", a2 + b1}, {"T.BAK", old_backup}};
  Tree with_member = archive_and_backup;
  with_member["m.txt"] = "member text\r\n";
  const std::string refused = "ERROR: Cannot create temporary file KOB.TMP: ";
  return {
      {"hard_link_to_the_archive", {"d", "t", "b"}, archive_and_backup,
       [](const fs::path& dir) { fs::create_hard_link(dir / "T.KOB", dir / "KOB.TMP"); },
       d_title + refused + "File has other names (hard links)",
       {{"T.KOB", a2 + b1}, {"T.BAK", old_backup}, {"KOB.TMP", a2 + b1}}, 255},
      {"hard_link_to_a_member_file", {"u", "t", "m.txt"}, with_member,
       [](const fs::path& dir) { fs::create_hard_link(dir / "m.txt", dir / "KOB.TMP"); },
       u_title + refused + "File has other names (hard links)",
       {{"T.KOB", a2 + b1}, {"T.BAK", old_backup}, {"m.txt", "member text\r\n"}, {"KOB.TMP", "member text\r\n"}},
       255},
      // Opening a FIFO for writing would wait for a reader: never opened.
      {"fifo", {"d", "t"}, archive_and_backup,
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "KOB.TMP").c_str(), 0666), 0); },
       d_title + refused + "Not a regular file", {{"T.KOB", a2 + b1}, {"T.BAK", old_backup}}, 255},
      {"another_users_file_in_a_sticky_directory", {"u", "t", "m.txt"}, with_member,
       [](const fs::path& dir) {
         test_support::write_file(dir / "KOB.TMP", "theirs\r\n");
         ASSERT_EQ(::chown((dir / "KOB.TMP").c_str(), nobody, nogroup), 0);
         ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
       },
       u_title + refused + "Owned by another user",
       {{"T.KOB", a2 + b1}, {"T.BAK", old_backup}, {"m.txt", "member text\r\n"}, {"KOB.TMP", "theirs\r\n"}}, 255,
       true},
      // A run killed before its rotation leaves its own KOB.TMP: taken over.
      {"leftover_of_a_killed_run", {"d", "t", "b"}, archive_and_backup,
       [](const fs::path& dir) { test_support::write_file(dir / "KOB.TMP", "<KOB>half:\t9 lines\r\nwritten\r\n"); },
       d_title + "Deleting b.txt:\t1 lines\r\n", {{"T.KOB", a2}, {"T.BAK", a2 + b1}}, 0},
  };
}
// clang-format on

class TemporaryFile : public testing::TestWithParam<HostileCase> {};

TEST_P(TemporaryFile, NeverTakenUnlessTheRunsOwn) {
  const HostileCase& c = GetParam();
  if (c.needs_root && !is_root()) GTEST_SKIP() << "handing a file to another user needs root";
  OpenDirectory dir;
  kob_test::make_tree(dir.path(), c.before);
  if (c.prepare != nullptr) c.prepare(dir.path());
  auto result = run_kob(dir.path(), c.args);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.status, c.status);
  // Reading a FIFO would wait for a writer: that it is still a FIFO is
  // checked here, and it is taken away before the files are read.
  if (c.name == "fifo") {
    EXPECT_TRUE(S_ISFIFO(status_of(dir / "KOB.TMP").st_mode));
    fs::remove(dir / "KOB.TMP");
  }
  Tree after = kob_test::read_tree(dir.path());
  EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, TemporaryFile, testing::ValuesIn(temporary_file_cases()),
                         [](const auto& row) { return row.param.name; });

// An archive that exists but cannot be read is never taken for a new, empty
// one: D and U end before KOB.TMP is created, and archive and backup stay.
TEST(UnreadableArchive, DeleteAndUpdateChangeNothing) {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    bool directory;  // the archive name is a directory; else a file without read permission
  };
  const std::vector<Row> rows = {
      {"d_no_read_permission", {"d", "t", "b"}, false},
      {"u_no_read_permission", {"u", "t", "m.txt"}, false},
      {"d_directory", {"d", "t"}, true},
      {"u_directory", {"u", "t", "m.txt"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenDirectory dir;
    Tree before = {{"T.BAK", old_backup}, {"m.txt", "member text\r\n"}};
    if (row.directory) {
      before["T.KOB/"] = "";
      before["T.KOB/inside"] = "kept\r\n";
    } else {
      before["T.KOB"] = a2 + b1;
    }
    kob_test::make_tree(dir.path(), before);
    // Root reads any file: the run drops to a user without permission.
    if (!row.directory) {
      ASSERT_EQ(::chmod((dir / "T.KOB").c_str(), 0200), 0);
    }
    auto result = run_kob(dir.path(), row.args, {.as_nobody = is_root() && !row.directory});
    const std::string title = row.args[0] == "d" ? d_title : u_title;
    EXPECT_EQ(result.out, title + "ERROR: Cannot open archive file T.KOB: " +
                              (row.directory ? "Is a directory" : "Permission denied"));
    EXPECT_EQ(result.status, 255);
    if (!row.directory) {
      ASSERT_EQ(::chmod((dir / "T.KOB").c_str(), 0644), 0);
    }
    EXPECT_EQ(kob_test::read_tree(dir.path()), before);
  }
}

// The new archive keeps the old archive's permission bits; a new archive
// gets 0666 under the umask, even when a leftover KOB.TMP of another mode is
// taken over.
TEST(NewArchive, KeepsTheOldMode) {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    mode_t old_mode;  // 0: no archive before the run
    int umask;
    mode_t leftover_mode;  // 0: no KOB.TMP before the run
    mode_t expected_mode;
  };
  const std::vector<Row> rows = {
      {"d_keeps_0600", {"d", "t", "b"}, 0600, 022, 0, 0600},
      {"u_keeps_0640", {"u", "t", "m.txt"}, 0640, 077, 0, 0640},
      {"d_keeps_0604_under_umask_077", {"d", "t"}, 0604, 077, 0, 0604},
      {"u_new_archive_umask_022", {"u", "t", "m.txt"}, 0, 022, 0, 0644},
      {"u_new_archive_umask_077", {"u", "t", "m.txt"}, 0, 077, 0, 0600},
      {"d_new_archive_leftover_0600_umask_002", {"d", "t"}, 0, 002, 0600, 0664},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenDirectory dir;
    kob_test::make_tree(dir.path(), {{"m.txt", "m\r\n"}});
    if (row.old_mode != 0) {
      test_support::write_file(dir / "T.KOB", a2 + b1);
      ASSERT_EQ(::chmod((dir / "T.KOB").c_str(), row.old_mode), 0);
    }
    if (row.leftover_mode != 0) {
      test_support::write_file(dir / "KOB.TMP", "left\r\n");
      ASSERT_EQ(::chmod((dir / "KOB.TMP").c_str(), row.leftover_mode), 0);
    }
    auto result = run_kob(dir.path(), row.args, {.umask = row.umask});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(status_of(dir / "T.KOB").st_mode & 07777, row.expected_mode);
    EXPECT_FALSE(test_support::file_exists(dir / "KOB.TMP"));
  }
}

// A file that A creates is written whatever the umask leaves of its write
// bits: it is the run's own new file, not a read-only one found there. It
// gets the mode of any new file under that umask.
TEST(NewExtractedFile, WrittenUnderAnyUmask) {
  for (int umask : {022, 0222, 0777}) {
    SCOPED_TRACE(umask);
    OpenDirectory dir;
    kob_test::make_tree(dir.path(), {{"T.KOB", a2 + b1}});
    auto result = run_kob(dir.path(), {"a", "t"}, {.umask = umask});
    EXPECT_EQ(
        result.out,
        "eXplode archive\r\n\r\nExtracting a.txt:\t2 lines\r\nExtracting b.txt:\t1 lines\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(dir / "a.txt"), "alpha\r\nbeta\r\n");
    EXPECT_EQ(test_support::read_file(dir / "b.txt"), "x\r\n");
    EXPECT_EQ(status_of(dir / "a.txt").st_mode & 07777, 0666u & ~static_cast<unsigned>(umask));
  }
}

// Under root the new archive keeps the old archive's owner and group too.
TEST(NewArchive, KeepsTheOldOwnerUnderRoot) {
  if (!is_root()) GTEST_SKIP() << "owners are kept only by a run as root";
  for (const std::string command : {"d", "u"}) {
    SCOPED_TRACE(command);
    OpenDirectory dir;
    kob_test::make_tree(dir.path(), {{"T.KOB", a2 + b1}, {"m.txt", "m\r\n"}});
    ASSERT_EQ(::chown((dir / "T.KOB").c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::chmod((dir / "T.KOB").c_str(), 0640), 0);
    auto result = run_kob(dir.path(), {command, "t", "m.txt"});
    EXPECT_EQ(result.status, 0) << result.out;
    struct stat archive = status_of(dir / "T.KOB");
    EXPECT_EQ(archive.st_uid, nobody);
    EXPECT_EQ(archive.st_gid, nogroup);
    EXPECT_EQ(archive.st_mode & 07777, 0640u);
    EXPECT_EQ(status_of(dir / "T.BAK").st_uid, nobody) << "the old archive is the backup";
  }
}

// A rotation that fails after the old backup has been dealt with: the user
// may rename their own backup in a shared, sticky directory, but neither
// link nor move root's archive there. Archive and backup stay as they were;
// the new archive stays in KOB.TMP.
TEST(FailedRotation, ArchiveAndBackupAsBefore) {
  if (!is_root()) GTEST_SKIP() << "a file of another user needs root";
  std::ifstream protected_links("/proc/sys/fs/protected_hardlinks");
  int hard_links_protected = 0;
  if (!(protected_links >> hard_links_protected) || hard_links_protected != 1)
    GTEST_SKIP() << "hard links to other users' files are not refused here";
  OpenDirectory dir;
  kob_test::make_tree(dir.path(), {{"SHARED/T.KOB", a2 + b1}, {"SHARED/T.BAK", old_backup}});
  ASSERT_EQ(::chmod((dir / "SHARED").c_str(), 01777), 0);
  ASSERT_EQ(::chown((dir / "SHARED/T.BAK").c_str(), nobody, nogroup), 0);
  auto result = run_kob(dir.path(), {"d", "SHARED/T", "b"}, {.as_nobody = true});
  EXPECT_EQ(result.out, d_title +
                            "Deleting b.txt:\t1 lines\r\n"
                            "ERROR: Cannot keep backup file SHARED/T.BAK: Operation not permitted");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(kob_test::read_tree(dir.path()), (Tree{{"SHARED/", ""},
                                                   {"SHARED/T.KOB", a2 + b1},
                                                   {"SHARED/T.BAK", old_backup},
                                                   {"KOB.TMP", a2}}));
}

}  // namespace
