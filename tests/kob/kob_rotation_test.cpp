// The rotation of backup, archive and temporary file: a run ends with status 0
// only when the archive file holds the new archive, and a run that fails leaves
// the old archive under its own name.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"
#include "test_texts.h"

namespace {

using kob_test::banner;
using kob_test::banner_arc;
using kob_test::Case;
using kob_test::Tree;
using test_support::repeat;

const std::string& d_title = kob_test::delete_title;
const std::string& u_title = kob_test::update_title;
const std::string& creating = kob_test::creating_archive;
const std::string a2 = "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n";
const std::string b1 = "<KOB>b.txt:\t1 lines\r\nx\r\n";
const std::string stem_250(250, 'S');
const std::string stem_251(251, 'S');

// clang-format off
std::vector<Case> rotation_cases() {
  return {
      {"archive_and_backup",
       {"d", "arc", "b"},
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", "old backup\r\n"}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"ARC.KOB", a2}, {"ARC.BAK", a2 + b1}}},
      {"archive_without_backup",
       {"u", "arc", "b.txt"},
       {{"ARC.KOB", a2}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "  Adding b.txt\t1 lines\r\n",
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", a2}, {"b.txt", "x\r\n"}}},
      // The backup may be the only copy of the archive: never removed.
      {"no_archive_backup_kept",
       {"u", "arc", "b.txt"},
       {{"ARC.BAK", "old backup\r\n"}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "ERROR: Archive file ARC.KOB does not exist, but backup file ARC.BAK does: rename the backup file to the archive name, or remove it.",
       {{"ARC.BAK", "old backup\r\n"}, {"b.txt", "x\r\n"}},
       255},
      {"no_archive_no_backup",
       {"d", "arc"},
       {},
       banner_arc + d_title + creating,
       {{"ARC.KOB", ""}}},
      {"archive_in_a_directory",
       {"d", "SUB/ARC", "b"},
       {{"SUB/ARC.KOB", a2 + b1}, {"SUB/ARC.BAK", "old backup\r\n"}},
       banner("SUB/ARC.KOB", 25) + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"SUB/", ""}, {"SUB/ARC.KOB", a2}, {"SUB/ARC.BAK", a2 + b1}}},
      {"backup_is_a_directory",
       {"d", "arc", "b"},
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK/", ""}, {"ARC.BAK/inside", "i\r\n"}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\nERROR: Cannot remove backup file ARC.BAK: Is a directory",
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK/", ""}, {"ARC.BAK/inside", "i\r\n"}, {"KOB.TMP", a2}},
       255},
      {"backup_is_a_directory_and_no_archive",
       {"u", "arc", "b.txt"},
       {{"ARC.BAK/", ""}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "ERROR: Archive file ARC.KOB does not exist, but backup file ARC.BAK does: rename the backup file to the archive name, or remove it.",
       {{"ARC.BAK/", ""}, {"b.txt", "x\r\n"}},
       255},
      {"archive_directory_missing",
       {"u", "NONE/ARC", "b.txt"},
       {{"b.txt", "x\r\n"}},
       banner("NONE/ARC.KOB", 24) + u_title + "ERROR: Cannot lock archive file NONE/ARC.KOB: No such file or directory",
       {{"b.txt", "x\r\n"}},
       255},
      // The longest stems whose archive name fits in a name of 255 bytes
      // rotate as any other, with a backup file there already.
      {"stem_of_250_bytes",
       {"d", stem_250, "b"},
       {{stem_250 + ".KOB", a2 + b1}, {stem_250 + ".BAK", "old backup\r\n"}},
       banner(stem_250 + ".KOB", 1) + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{stem_250 + ".KOB", a2}, {stem_250 + ".BAK", a2 + b1}}},
      {"stem_of_251_bytes",
       {"u", stem_251, "b.txt"},
       {{stem_251 + ".KOB", a2}, {stem_251 + ".BAK", "old backup\r\n"}, {"b.txt", "x\r\n"}},
       banner(stem_251 + ".KOB", 1) + u_title + "  Adding b.txt\t1 lines\r\n",
       {{stem_251 + ".KOB", a2 + b1}, {stem_251 + ".BAK", a2}, {"b.txt", "x\r\n"}}},
      {"stem_of_252_bytes_refused",
       {"d", stem_251 + "S"},
       {},
       banner(stem_251 + "S.KOB", 1) + d_title + "ERROR: Cannot open archive file " + stem_251 + "S.KOB: File name too long",
       {},
       255},
      {"archive_is_a_directory",
       {"d", "arc"},
       {{"ARC.KOB/", ""}, {"ARC.KOB/inside", "i\r\n"}},
       banner_arc + d_title + "ERROR: Cannot open archive file ARC.KOB: Is a directory",
       {{"ARC.KOB/", ""}, {"ARC.KOB/inside", "i\r\n"}},
       255},
      {"temporary_file_is_a_directory",
       {"u", "arc", "b.txt"},
       {{"ARC.KOB", a2}, {"KOB.TMP/", ""}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "ERROR: Cannot create temporary file KOB.TMP: Not a regular file",
       {{"ARC.KOB", a2}, {"KOB.TMP/", ""}, {"b.txt", "x\r\n"}},
       255},
      {"temporary_file_is_a_link",
       {"d", "arc"},
       {{"ARC.KOB", a2}, {"KOB.TMP", "-> elsewhere"}, {"elsewhere", "kept\r\n"}},
       banner_arc + d_title + "ERROR: Cannot create temporary file KOB.TMP: Is a symbolic link",
       {{"ARC.KOB", a2}, {"KOB.TMP", "-> elsewhere"}, {"elsewhere", "kept\r\n"}},
       255},
  };
}
// clang-format on

class Rotation : public testing::TestWithParam<Case> {};

TEST_P(Rotation, ConsoleFilesAndStatus) { kob_test::check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, Rotation, testing::ValuesIn(rotation_cases()), kob_test::case_name);

// Read-only files (all write bits clear) are never emptied or removed; a
// read-only archive may still be renamed to the backup name, as a DOS rename may.
TEST(Rotation, ReadOnlyFiles) {
  struct ReadOnlyCase {
    std::string name;
    std::string read_only;  // the file made read-only before the run
    std::string out;
    Tree after;
    int status;
  };
  const std::vector<ReadOnlyCase> cases = {
      {"backup",
       "ARC.BAK",
       d_title + "ERROR: Cannot remove backup file ARC.BAK: Permission denied",
       {{"ARC.KOB", a2}, {"ARC.BAK", "old backup\r\n"}, {"KOB.TMP", a2}},
       255},
      {"temporary_file",
       "KOB.TMP",
       d_title + "ERROR: Cannot create temporary file KOB.TMP: Permission denied",
       {{"ARC.KOB", a2}, {"ARC.BAK", "old backup\r\n"}, {"KOB.TMP", "left\r\n"}},
       255},
      {"archive", "ARC.KOB", d_title, {{"ARC.KOB", a2}, {"ARC.BAK", a2}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory dir;
    kob_test::make_tree(dir.path(), {{"ARC.KOB", a2}, {"ARC.BAK", "old backup\r\n"}});
    if (c.read_only == "KOB.TMP") test_support::write_file(dir / "KOB.TMP", "left\r\n");
    ASSERT_EQ(::chmod((dir / c.read_only).c_str(), 0444), 0);
    auto result = kob_test::run_kob(dir.path(), {"d", "arc"});
    EXPECT_EQ(kob_test::after_banner(result.out), c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(kob_test::read_tree(dir.path()), c.after);
    if (c.read_only == "ARC.KOB") {
      struct stat backup;
      ASSERT_EQ(::stat((dir / "ARC.BAK").c_str(), &backup), 0);
      EXPECT_EQ(backup.st_mode & 0222, 0u);
    }
  }
}

// An archive on another file system than the current directory (reached here
// through a link to a directory on another file system) cannot receive the
// temporary file by a rename: the run fails before the backup file is touched.
TEST(Rotation, ArchiveOnAnotherFileSystem) {
  test_support::ScratchDirectory dir;
  char other_template[] = "/dev/shm/kob-rotation-XXXXXX";
  struct stat here, there;
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev || ::mkdtemp(other_template) == nullptr)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::filesystem::path other = other_template;
  kob_test::make_tree(other, {{"ARC.KOB", a2 + b1}, {"ARC.BAK", "old backup\r\n"}});
  std::filesystem::create_directory_symlink(other, dir / "OTHER");
  auto result = kob_test::run_kob(dir.path(), {"d", "OTHER/ARC", "b"});
  Tree left_there = kob_test::read_tree(other);
  std::filesystem::remove_all(other);
  EXPECT_EQ(kob_test::after_banner(result.out),
            d_title +
                "Deleting b.txt:\t1 lines\r\nERROR: Archive file OTHER/ARC.KOB is on another drive "
                "than KOB.TMP");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(left_there, (Tree{{"ARC.KOB", a2 + b1}, {"ARC.BAK", "old backup\r\n"}}));
  EXPECT_EQ(kob_test::read_tree(dir.path()),
            (Tree{{"KOB.TMP", a2}, {"OTHER", "-> " + other.string()}}));
}

// Writes to the temporary file that fail (the file size limit of the process
// stands for a disk with no room left) end the run with the message of the write that found
// the failure; the archive and backup file stay as they were. The temporary
// file is written in blocks of 256 KiB, so a failure shows at the write that
// fills a block, or when the file is finished.
TEST(Rotation, FailedWritesToTheTemporaryFile) {
  const std::string big_member =
      "<KOB>big:\t3000 lines\r\n" + repeat(std::string(98, 'b') + "\r\n", 3000);
  // Member a of 262136 bytes on disk: the next header line crosses the end of
  // the first block.
  const std::string fills_block = "<KOB>a:\t2622 lines\r\n" +
                                  repeat(std::string(98, 'a') + "\r\n", 2621) +
                                  std::string(14, 'a') + "\r\n";
  struct WriteCase {
    std::string name;
    std::vector<std::string> args;
    Tree before;
    std::string out;
  };
  const std::vector<WriteCase> cases = {
      {"when_finished",
       {"d", "arc"},
       {{"ARC.KOB", a2 + b1}},
       d_title + "ERROR: Output failure in closing temporary file KOB.TMP: File too large"},
      {"copying_a_member",
       {"d", "arc"},
       {{"ARC.KOB", big_member}},
       d_title + "ERROR: Output failure in copying data."},
      {"copying_a_header",
       {"d", "arc"},
       {{"ARC.KOB", fills_block + b1}},
       d_title + "ERROR: Output failure at header copy."},
      {"appending",
       {"u", "arc", "m.txt"},
       {{"ARC.KOB", a2}, {"m.txt", repeat(std::string(98, 'm') + "\n", 3000)}},
       u_title + "  Adding m.txt\t3000 lines\r\nERROR: Output failure while appending."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory dir;
    Tree before = c.before;
    before["ARC.BAK"] = "old backup\r\n";
    kob_test::make_tree(dir.path(), before);
    // SIGXFSZ ignored: a write past the limit fails with EFBIG instead.
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                                     kob_test::kob_program.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test_support::RunOptions options;
    options.directory = dir.path();
    options.no_input = true;
    auto result = test_support::run_program("/bin/sh", args, options);
    EXPECT_EQ(kob_test::after_banner(result.out), c.out);
    EXPECT_EQ(result.status, 255);
    before["KOB.TMP"] = "";
    EXPECT_EQ(kob_test::read_tree(dir.path()), before);
  }
}

}  // namespace
