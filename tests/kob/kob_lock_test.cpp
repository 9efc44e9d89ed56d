// D and U runs on one archive started at once: from different current
// directories, each naming the archive its own way (directly, through a
// link to its directory, with a doubled slash), or together in one
// directory, every run ends with status 0 and the archive holds every
// change, none lost to a run that read the archive before another's
// rotation; a run waits for the temporary file another run holds, and
// neither empties it nor touches the archive meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"
#include "test_texts.h"

namespace {

namespace fs = std::filesystem;
using kob_test::member;

std::string stored_name(int k) {
  const std::string digits = std::to_string(k);
  std::string name = "m";
  name.append(digits.size() < 4 ? 4 - digits.size() : 0, '0');
  name.append(digits);
  name.append(".txt");
  return name;
}

// About 800 KB, so that a run takes long enough for the others to overlap it.
constexpr int stored_members = 600;

std::string stored_member(int k) {
  std::vector<std::string> lines;
  for (int n = 0; n < 20; ++n)
    lines.push_back("line " + std::to_string(n) + " of " + stored_name(k) + std::string(40, '.'));
  return member(stored_name(k), lines);
}

// The members of an archive, each from its header line to the next.
std::vector<std::string> split_members(const std::string& archive) {
  std::vector<std::string> members;
  for (std::size_t at = 0; at < archive.size();) {
    std::size_t next = archive.find("\r\n<KOB>", at);
    next = next == std::string::npos ? archive.size() : next + 2;
    members.push_back(archive.substr(at, next - at));
    at = next;
  }
  std::sort(members.begin(), members.end());
  return members;
}

TEST(ArchiveLock, RunsFromTwoDirectoriesThroughLinksAreKeptApart) {
  test_support::ScratchDirectory dir;
  kob_test::make_tree(dir.path(),
                      {{"ONE/S", "-> ../SHARED"}, {"TWO/T", "-> ../SHARED"}, {"SHARED/", ""}});
  std::string archive;
  for (int k = 0; k < stored_members; ++k) archive += stored_member(k);
  test_support::write_file(dir / "SHARED/ARC.KOB", archive);

  // Where each run starts and how it names the one archive SHARED/ARC.KOB.
  struct Place {
    fs::path directory;
    std::string archive;
  };
  const Place places[] = {
      {dir.path(), "SHARED/ARC"}, {dir / "ONE", "s/arc"}, {dir / "TWO", "T//ARC"}};
  constexpr int runs = 18;
  std::vector<pid_t> started;
  std::vector<std::string> added, deleted;
  for (int k = 0; k < runs; ++k) {
    const Place& place = places[k % 3];
    if (k % 2 == 0) {
      const std::string name = "new" + std::to_string(k) + ".txt";
      test_support::write_file(place.directory / name, "run " + std::to_string(k) + "\n");
      added.push_back(member(name, {"run " + std::to_string(k)}));
      started.push_back(kob_test::start_kob(place.directory, {"u", place.archive, name}));
    } else {
      deleted.push_back(stored_name(k * 7));
      started.push_back(
          kob_test::start_kob(place.directory, {"d", place.archive, stored_name(k * 7)}));
    }
  }
  for (std::size_t k = 0; k < started.size(); ++k)
    EXPECT_EQ(test_support::wait_for(started[k]), 0) << "run " << k;

  // The stored members that no run deleted, in their order, then every added
  // member once, in the order their runs came through.
  std::string kept;
  for (int k = 0; k < stored_members; ++k)
    if (std::find(deleted.begin(), deleted.end(), stored_name(k)) == deleted.end())
      kept += stored_member(k);
  const std::string result = test_support::read_file(dir / "SHARED/ARC.KOB");
  ASSERT_GE(result.size(), kept.size());
  EXPECT_TRUE(result.substr(0, kept.size()) == kept)
      << "a deletion was lost or a stored member is gone";
  std::sort(added.begin(), added.end());
  EXPECT_TRUE(split_members(result.substr(kept.size())) == added)
      << "an update was lost: " << result.size() - kept.size() << " bytes after the stored members";
  for (const char* place : {"", "ONE", "TWO"})
    EXPECT_FALSE(test_support::file_exists(dir / place / "KOB.TMP")) << place;
}

TEST(ArchiveLock, UpdatesStartedTogetherLoseNoMember) {
  const std::string old_archive = member("old", std::vector<std::string>(1, "o"));
  const std::string a = member("a.txt", std::vector<std::string>(4000, std::string(60, 'a')));
  const std::string b = member("b.txt", std::vector<std::string>(4000, std::string(60, 'b')));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::ScratchDirectory dir;
    kob_test::make_tree(dir.path(),
                        {{"ARC.KOB", old_archive},
                         {"a.txt", test_support::repeat(std::string(60, 'a') + "\r\n", 4000)},
                         {"b.txt", test_support::repeat(std::string(60, 'b') + "\r\n", 4000)}});
    pid_t first = kob_test::start_kob(dir.path(), {"u", "arc", "a.txt"});
    pid_t second = kob_test::start_kob(dir.path(), {"u", "arc", "b.txt"});
    EXPECT_EQ(test_support::wait_for(first), 0);
    EXPECT_EQ(test_support::wait_for(second), 0);
    std::string archive = test_support::read_file(dir / "ARC.KOB");
    std::string backup = test_support::read_file(dir / "ARC.BAK");
    // Whichever run went first, the second one read the first one's archive.
    bool a_first = archive == old_archive + a + b && backup == old_archive + a;
    bool b_first = archive == old_archive + b + a && backup == old_archive + b;
    EXPECT_TRUE(a_first || b_first)
        << "archive of " << archive.size() << " bytes, backup of " << backup.size() << " bytes";
    EXPECT_FALSE(test_support::file_exists(dir / "KOB.TMP"));
  }
}

// While another run holds the temporary file, a run neither empties it nor
// touches the archive; it goes on once the file is free.
TEST(ArchiveLock, RunWaitsForTheTemporaryFile) {
  test_support::ScratchDirectory dir;
  const std::string old_archive = member("old", std::vector<std::string>(1, "o"));
  kob_test::make_tree(dir.path(),
                      {{"ARC.KOB", old_archive}, {"KOB.TMP", "being written\r\n"}, {"n", "n\n"}});
  int held = ::open((dir / "KOB.TMP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  pid_t pid = kob_test::start_kob(dir.path(), {"u", "arc", "n"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait";
  EXPECT_EQ(test_support::read_file(dir / "KOB.TMP"), "being written\r\n");
  EXPECT_EQ(test_support::read_file(dir / "ARC.KOB"), old_archive);
  EXPECT_FALSE(test_support::file_exists(dir / "ARC.BAK"));
  ::close(held);
  EXPECT_EQ(test_support::wait_for(pid), 0);
  EXPECT_EQ(test_support::read_file(dir / "ARC.KOB"),
            old_archive + member("n", std::vector<std::string>(1, "n")));
  EXPECT_EQ(test_support::read_file(dir / "ARC.BAK"), old_archive);
  EXPECT_FALSE(test_support::file_exists(dir / "KOB.TMP"));
}

}  // namespace
