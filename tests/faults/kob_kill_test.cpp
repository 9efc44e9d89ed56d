// KOB d and KOB u killed with SIGKILL at random moments of a rewrite of a
// large archive: afterwards the archive file is always the complete old or
// the complete new archive, a backup file is the complete old one, and the
// next run of the same command completes and leaves no temporary file. The
// moments are chosen by progress (how much of KOB.TMP is written), not by
// time, so a loaded machine still sees kills across the whole run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kob_test::member;
using kob_test::start_kob;
using test_support::read_file;
using test_support::write_file;

std::string member_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "m%04d.txt", k);
  return name;
}

// About 2 MB: large enough that a rewrite takes a while to kill into.
std::string large_archive(int skip = -1) {
  std::string archive;
  for (int k = 0; k < 1500; ++k) {
    if (k == skip) continue;
    std::vector<std::string> lines;
    for (int n = 0; n < 20; ++n)
      lines.push_back("line " + std::to_string(n) + " of " + member_name(k) + std::string(40, '.'));
    archive += member(member_name(k), lines);
  }
  return archive;
}

struct Rewrite {
  std::string command;  // d or u
  std::string old_archive;
  std::string new_archive;
};

void reset(const fs::path& dir, const std::string& archive) {
  fs::remove(dir / "ARC.BAK");
  fs::remove(dir / "KOB.TMP");
  write_file(dir / "ARC.KOB", archive);
  write_file(dir / "m0700.txt", "replaced\r\n");
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// Waits until the run has written share (0..1) of the new archive into
// KOB.TMP, or, for a share above 1, until it has written all of it and a
// little more time has passed (the rotation); false when it ended first.
bool wait_for_progress(pid_t pid, const fs::path& temp, double share, std::uintmax_t full_size) {
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  const auto wanted =
      static_cast<std::uintmax_t>(std::min(share, 1.0) * static_cast<double>(full_size));
  while (size_of(temp) < wanted) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid || Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (share > 1.0)
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>((share - 1.0) * 60000)));
  return true;
}

void kill_at_random_moments(const Rewrite& rewrite) {
  test_support::ScratchDirectory dir;
  const std::vector<std::string> args = {rewrite.command, "arc", "m0700.txt"};

  // An undisturbed run gives the new archive.
  reset(dir.path(), rewrite.old_archive);
  int status = -1;
  ::waitpid(start_kob(dir.path(), args), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(read_file(dir / "ARC.KOB"), rewrite.new_archive);

  std::mt19937 random(7);
  // 0: at once; up to 1: that share of the temporary file written; above 1:
  // after the whole of it, during the rotation.
  std::uniform_real_distribution<double> moment(0.0, 1.3);
  int killed = 0, runs = 0, found_old = 0, found_new = 0;
  // A few seconds at most, whatever the speed of the machine.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (; runs < 40 && (runs < 5 || Clock::now() < deadline); ++runs) {
    reset(dir.path(), rewrite.old_archive);
    pid_t pid = start_kob(dir.path(), args);
    wait_for_progress(pid, dir / "KOB.TMP", moment(random), rewrite.new_archive.size());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed;

    const std::string left = read_file(dir / "ARC.KOB");
    const bool is_old = left == rewrite.old_archive;
    ASSERT_TRUE(is_old || left == rewrite.new_archive)
        << "run " << runs << ": the archive is neither the old nor the new one (" << left.size()
        << " bytes)";
    (is_old ? found_old : found_new)++;
    if (fs::exists(dir / "ARC.BAK")) {
      ASSERT_EQ(read_file(dir / "ARC.BAK"), rewrite.old_archive) << "run " << runs;
    }

    // The next run completes from whatever the killed one left.
    auto again = test_support::run_program(KOB_PROGRAM, args, {dir.path(), "", true});
    ASSERT_EQ(again.status, 0) << "run " << runs << ": " << again.out;
    ASSERT_EQ(read_file(dir / "ARC.KOB"), rewrite.new_archive) << "run " << runs;
    ASSERT_EQ(read_file(dir / "ARC.BAK"), left) << "run " << runs;
    ASSERT_FALSE(fs::exists(dir / "KOB.TMP")) << "run " << runs;
  }
  // Most kills land inside the run; at least one must, or nothing was tested.
  EXPECT_GT(killed, 0) << "no run was killed before it ended";
  testing::Test::RecordProperty("runs", runs);
  testing::Test::RecordProperty("killed", killed);
  testing::Test::RecordProperty("old_archive_left", found_old);
  testing::Test::RecordProperty("new_archive_left", found_new);
}

TEST(KillDuringRewrite, Delete) {
  kill_at_random_moments({"d", large_archive(), large_archive(700)});
}

TEST(KillDuringRewrite, Update) {
  kill_at_random_moments(
      {"u", large_archive(), large_archive(700) + member("m0700.txt", {"replaced"})});
}

}  // namespace
