// On a terminal KOB shows the control characters of stored names, stray
// lines and file names in caret notation, so that an archive cannot move the
// cursor, erase or forge a line or send the terminal a command; a member's
// text shown by V, and everything written to a file or a pipe, keeps its
// bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using kob_test::Tree;

struct TerminalRun {
  int status = -1;
  std::string out;  // every byte the terminal received
};

// Runs KOB in directory with standard output on a pseudo-terminal in raw
// mode (no CR added before LF), standard input and error on /dev/null.
TerminalRun run_on_terminal(const fs::path& directory, const std::vector<std::string>& args) {
  TerminalRun run;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  const std::string slave_name = ::ptsname(master);
  // The parent keeps the terminal open too, so that what the child wrote
  // stays readable after it ended.
  int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode;
  if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
    ADD_FAILURE() << "cannot open " << slave_name;
    return run;
  }
  ::cfmakeraw(&mode);
  ::tcsetattr(slave, TCSANOW, &mode);

  std::vector<std::string> words = {kob_test::kob_program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Forked here: the runner writes to its own pipe, this is a terminal drained as KOB runs.
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::chdir(directory.c_str()) != 0)
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (bool ended = false;;) {
    pollfd ready{master, POLLIN, 0};
    ::poll(&ready, 1, ended ? 0 : 20);
    ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count > 0) {
      run.out.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (ended) break;
    int wait_status;
    if (::waitpid(child, &wait_status, WNOHANG) == child) {
      ended = true;
      run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
  }
  ::close(slave);
  ::close(master);
  return run;
}

using namespace std::string_literals;

// A UTF-8 name (whose "ß" ends in a byte of the C1 range) and a member text
// with a colour sequence, a name that erases its line and forges another, a
// stray line that would write the clipboard, and C1 controls in UTF-8 and
// as plain bytes.
const std::string utf8_member =
    "<KOB>Gr\xc3\xbc\xc3\x9f"
    "e.txt:\t1 lines\r\nhello \x1b[31mred\r\n";
const std::string forging_member = "<KOB>a\x1b[2K\rExtracting fake.txt:\t0 lines\r\n";
const std::string clipboard_stray = "\x1b]52;c;aGVsbG8=\x07\x7f\r\n";
const std::string c1_member =
    "<KOB>c1\xc2\x9b"
    "2J\x9b"
    "2J:\t0 lines\r\n";
const std::string unsafe_member = "<KOB>../x\x1b[1A\x1b[2K:\t0 lines\r\n";
const std::string archive =
    utf8_member + forging_member + clipboard_stray + c1_member + unsafe_member;

const std::string utf8_shown =
    "Gr\xc3\xbc\xc3\x9f"
    "e.txt:\t1 lines\r\n";
const std::string forging_shown = "a^[[2K^MExtracting fake.txt:\t0 lines\r\n";
const std::string stray_shown = "**not hdr**-->^[]52;c;aGVsbG8=^G^?\r\n";
const std::string c1_shown = "c1M-BM-^[2JM-^[2J:\t0 lines\r\n";
const std::string unsafe_shown = "../x^[[1A^[[2K:\t0 lines\r\n";

struct TerminalCase {
  std::string name;
  std::vector<std::string> args;
  Tree files;       // beside the archive T.KOB
  std::string out;  // the terminal after the banner screen
  int status;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
std::vector<TerminalCase> terminal_cases() {
  return {
      {"list", {"l", "t"}, {}, "List contents\r\n\r\n" + utf8_shown + forging_shown + stray_shown + c1_shown + unsafe_shown, 0},
      {"view_shows_the_text_as_stored", {"v", "t", "gr"}, {},
       utf8_shown + "=======\r\nhello \x1b[31mred\r\n==EOM==\r\n\r\n" + stray_shown, 0},
      {"extract_all", {"a", "t"}, {},
       "eXplode archive\r\n\r\nExtracting " + utf8_shown + "Extracting " + forging_shown + stray_shown + "Extracting " +
           c1_shown + "ERROR: Unsafe member name, not extracted: " + unsafe_shown,
       255},
      {"delete", {"d", "t", "a", "c1"}, {},
       "Deleting member(s)\r\n\r\nDeleting " + forging_shown + stray_shown + "Deleting " + c1_shown, 0},
      {"update_with_a_control_character_in_a_file_name", {"u", "t", "n\x1b[2J.txt"}, {{"n\x1b[2J.txt", "x\r\n"}},
       "Appending to archive\r\n\r\n" + stray_shown + "  Adding n^[[2J.txtERROR: Member name cannot be stored.", 255},
      {"error_message_naming_a_file", {"u", "t", "gone\x07\r\n"}, {},
       "Appending to archive\r\n\r\n" + stray_shown +
           "  Adding gone^G^M^JERROR: Cannot open member file gone^G^M^J: No such file or directory",
       255},
  };
}
// clang-format on

class Terminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(Terminal, ControlCharactersShownEscaped) {
  const TerminalCase& c = GetParam();
  test_support::ScratchDirectory dir;
  Tree files = c.files;
  files["T.KOB"] = archive;
  kob_test::make_tree(dir.path(), files);
  TerminalRun run = run_on_terminal(dir.path(), c.args);
  EXPECT_EQ(kob_test::after_banner(run.out), c.out);
  EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, Terminal, testing::ValuesIn(terminal_cases()),
                         [](const auto& row) { return row.param.name; });

// To a pipe the same runs write the stored bytes unchanged.
TEST(NotATerminal, BytesUnchanged) {
  test_support::ScratchDirectory dir;
  kob_test::make_tree(dir.path(), {{"T.KOB", archive}});
  auto list = kob_test::run_kob(dir.path(), {"l", "t"});
  EXPECT_EQ(list.out, kob_test::banner_t + "List contents\r\n\r\n" +
                          archive.substr(5, utf8_member.find('\n') - 4) + forging_member.substr(5) +
                          "**not hdr**-->" + clipboard_stray + c1_member.substr(5) +
                          unsafe_member.substr(5));
  auto update = kob_test::run_kob(dir.path(), {"u", "t", "gone\x1b[2J"});
  EXPECT_EQ(kob_test::after_banner(update.out), "Appending to archive\r\n\r\n**not hdr**-->" +
                                                    clipboard_stray +
                                                    "  Adding gone\x1b[2JERROR: Cannot open member "
                                                    "file gone\x1b[2J: No such file or directory");
  EXPECT_EQ(update.status, 255);
}

}  // namespace
