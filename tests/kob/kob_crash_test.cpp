// KOB u killed at any moment leaves the old or the new archive, never a broken
// one, and the next run recovers; runs started together in one directory take
// turns on the temporary file and lose no member.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"
#include "test_texts.h"

namespace {

using test_support::repeat;
using Clock = std::chrono::steady_clock;

using kob_test::start_kob;
using test_support::wait_for;

void sleep_for(std::chrono::microseconds duration) {
  timespec delay{static_cast<time_t>(duration.count() / 1000000),
                 static_cast<long>(duration.count() % 1000000) * 1000};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

// A member as U stores it, from lines without line ends.
std::string member(const std::string& name, const std::string& line, std::size_t count) {
  return "<KOB>" + name + ":\t" + std::to_string(count) + " lines\r\n" +
         repeat(line + "\r\n", count);
}

TEST(Crash, KilledUpdateLeavesOldOrNewArchive) {
  test_support::ScratchDirectory dir;
  const std::string line = std::string(70, 'o');
  const std::string old_archive = member("keep.txt", line, 8000) + member("m1", "stale", 3);
  const std::string new_archive = member("keep.txt", line, 8000) +
                                  member("m1", std::string(90, '1'), 12000) +
                                  member("m2", std::string(90, '2'), 12000);
  kob_test::make_tree(dir.path(), {{"m1", repeat(std::string(90, '1') + "\n", 12000)},
                                   {"m2", repeat(std::string(90, '2') + "\n", 12000)}});
  const std::vector<std::string> update = {"u", "arc", "m1", "m2"};

  // One undisturbed run gives the time span over which to kill.
  test_support::write_file(dir / "ARC.KOB", old_archive);
  auto started = Clock::now();
  ASSERT_EQ(wait_for(start_kob(dir.path(), update)), 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  ASSERT_EQ(test_support::read_file(dir / "ARC.KOB"), new_archive);

  std::mt19937 random(20261223);
  std::uniform_int_distribution<long> moment(0, span.count() * 5 / 4);
  int killed_old = 0, killed_new = 0;
  auto deadline = Clock::now() + std::chrono::seconds(4);
  for (int round = 0; round < 40 && (round < 6 || Clock::now() < deadline); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::write_file(dir / "ARC.KOB", old_archive);
    pid_t pid = start_kob(dir.path(), update);
    sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    std::string archive = test_support::read_file(dir / "ARC.KOB");
    ASSERT_TRUE(archive == old_archive || archive == new_archive)
        << "archive of " << archive.size() << " bytes is neither the old nor the new one";
    (archive == old_archive ? killed_old : killed_new)++;
    // Whatever the killed run left (a temporary file, a second name of the
    // archive), the next run completes.
    ASSERT_EQ(wait_for(start_kob(dir.path(), update)), 0);
    ASSERT_EQ(test_support::read_file(dir / "ARC.KOB"), new_archive);
    ASSERT_FALSE(test_support::file_exists(dir / "KOB.TMP"));
  }
  RecordProperty("killed_before_rotation", killed_old);
  RecordProperty("killed_after_rotation", killed_new);
}

TEST(Crash, UpdatesStartedTogetherLoseNoMember) {
  const std::string old_archive = member("old", "o", 1);
  const std::string a = member("a.txt", std::string(60, 'a'), 4000);
  const std::string b = member("b.txt", std::string(60, 'b'), 4000);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::ScratchDirectory dir;
    kob_test::make_tree(dir.path(), {{"ARC.KOB", old_archive},
                                     {"a.txt", repeat(std::string(60, 'a') + "\r\n", 4000)},
                                     {"b.txt", repeat(std::string(60, 'b') + "\r\n", 4000)}});
    pid_t first = start_kob(dir.path(), {"u", "arc", "a.txt"});
    pid_t second = start_kob(dir.path(), {"u", "arc", "b.txt"});
    EXPECT_EQ(wait_for(first), 0);
    EXPECT_EQ(wait_for(second), 0);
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
TEST(Crash, RunWaitsForTheTemporaryFile) {
  test_support::ScratchDirectory dir;
  const std::string old_archive = member("old", "o", 1);
  kob_test::make_tree(dir.path(),
                      {{"ARC.KOB", old_archive}, {"KOB.TMP", "being written\r\n"}, {"n", "n\n"}});
  int held = ::open((dir / "KOB.TMP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  pid_t pid = start_kob(dir.path(), {"u", "arc", "n"});
  sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait";
  EXPECT_EQ(test_support::read_file(dir / "KOB.TMP"), "being written\r\n");
  EXPECT_EQ(test_support::read_file(dir / "ARC.KOB"), old_archive);
  EXPECT_FALSE(test_support::file_exists(dir / "ARC.BAK"));
  ::close(held);
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(test_support::read_file(dir / "ARC.KOB"), old_archive + member("n", "n", 1));
  EXPECT_EQ(test_support::read_file(dir / "ARC.BAK"), old_archive);
  EXPECT_FALSE(test_support::file_exists(dir / "KOB.TMP"));
}

}  // namespace
