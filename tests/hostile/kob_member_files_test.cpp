// KOB u with a member file that cannot be read as a file (missing, misspelt,
// without permission, a directory, a FIFO, a device, a dangling link) ends
// with status 255 and a message naming the file and the reason: the archive
// and the backup stay byte for byte as they were, no stored member is
// replaced by an empty one, and a FIFO is never waited on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using test_support::Tree;

const std::string title = "Appending to archive\r\n\r\n";
const std::string letter = "<KOB>letter.txt:\t2 lines\r\nDear all,\r\nthe text.\r\n";
const std::string notes = "<KOB>notes.txt:\t1 lines\r\nkept\r\n";
const std::string old_backup = "old backup\r\n";

struct MemberCase {
  std::string name;
  std::vector<std::string> members;             // the member arguments of "KOB u t"
  std::function<void(const fs::path&)> set_up;  // what stands at the names; may be empty
  bool as_other_user;                           // run as the unprivileged user (when root)
  std::string out;                              // the console after the banner screen
  std::string temp;                             // KOB.TMP afterwards: what the copy wrote
};

void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

std::string refusal(const std::string& file, const std::string& reason) {
  return "  Adding " + file + "ERROR: Cannot open member file " + file + ": " + reason;
}

// clang-format off
std::vector<MemberCase> member_cases() {
  const std::string deleting_letter = "Deleting letter.txt:\t2 lines\r\n";
  return {
      // The stored name is letter.txt; the file on disk is spelt in lower case too.
      {"misspelt_in_other_case", {"LETTER.TXT"},
       [](const fs::path& dir) { test_support::write_file(dir / "letter.txt", "Dear all,\r\nnew text.\r\n"); },
       false, deleting_letter + refusal("LETTER.TXT", "No such file or directory"), notes},
      {"missing_after_a_good_one", {"new.txt", "gone.txt"},
       [](const fs::path& dir) { test_support::write_file(dir / "new.txt", "n\r\n"); }, false,
       "  Adding new.txt\t1 lines\r\n" + refusal("gone.txt", "No such file or directory"),
       letter + notes + "<KOB>new.txt:\t1 lines\r\nn\r\n"},
      {"no_read_permission", {"letter.txt"},
       [](const fs::path& dir) {
         test_support::write_file(dir / "letter.txt", "secret\r\n");
         fs::permissions(dir / "letter.txt", fs::perms::owner_write);
       },
       true, deleting_letter + refusal("letter.txt", "Permission denied"), notes},
      {"directory", {"letter.txt"}, [](const fs::path& dir) { fs::create_directory(dir / "letter.txt"); }, false,
       deleting_letter + refusal("letter.txt", "Is a directory"), notes},
      // Opening a FIFO for reading would wait for a writer, with the run's
      // lock held: it is looked at without waiting and refused.
      {"fifo", {"letter.txt"},
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "letter.txt").c_str(), 0666), 0); }, false,
       deleting_letter + refusal("letter.txt", "Not a regular file"), notes},
      {"device", {"/dev/null"}, {}, false, refusal("/dev/null", "Not a regular file"), letter + notes},
      {"dangling_link", {"letter.txt"},
       [](const fs::path& dir) { fs::create_symlink("nowhere.txt", dir / "letter.txt"); }, false,
       deleting_letter + refusal("letter.txt", "No such file or directory"), notes},
  };
}
// clang-format on

class UnusableMemberFile : public testing::TestWithParam<MemberCase> {};

TEST_P(UnusableMemberFile, EndsTheRunWithArchiveAndBackupAsBefore) {
  const MemberCase& c = GetParam();
  test_support::ScratchDirectory dir;
  fs::permissions(dir.path(), fs::perms::all);  // the unprivileged user writes KOB.TMP there
  test_support::write_file(dir / "T.KOB", letter + notes);
  test_support::write_file(dir / "T.BAK", old_backup);
  if (c.set_up) c.set_up(dir.path());
  Tree before = test_support::snapshot(dir.path());

  std::filesystem::path program = KOB_PATH;
  std::vector<std::string> args = {"u", "t"};
  args.insert(args.end(), c.members.begin(), c.members.end());
  if (c.as_other_user && ::geteuid() == 0) {
    // Root reads any file: the run drops to a user the permission bits stop.
    std::vector<std::string> command = test_support::as_unprivileged_user();
    command.push_back(KOB_PATH);
    args.insert(args.begin(), command.begin() + 1, command.end());
    program = command.front();
  }
  test_support::RunOptions options;
  options.directory = dir.path();
  options.no_input = true;
  options.timeout_seconds = 10;
  auto result = test_support::run_program(program, args, options);

  ASSERT_FALSE(result.timed_out) << "the run waited on " << c.members.back();
  const std::string cursor = "\x1b[7;1H";
  std::size_t at = result.out.find(cursor);
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(at + cursor.size()), title + c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 255);
  // Archive, backup and member files as before; the copy stays in KOB.TMP.
  Tree expected = before;
  expected.emplace_back("KOB.TMP", c.temp);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableMemberFile, testing::ValuesIn(member_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
