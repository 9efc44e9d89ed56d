// How a shellwrap run ends: each fatal error with its message and status 33,
// and what the output file holds afterwards; outputs that are devices, FIFOs
// or the input itself; write and read failures that must not pass as success.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "shellwrap_expected.h"

namespace {

namespace fs = std::filesystem;
using shellwrap_test::header;
using shellwrap_test::in_directory;
using shellwrap_test::plain_section;
using shellwrap_test::program;
using test_support::file_exists;
using test_support::list_directory;
using test_support::read_file;
using test_support::run_program;
using test_support::ScratchDirectory;
using test_support::write_file;

// The program runs in a fresh scratch directory, and its status, console text and what it leaves
// on disk are compared with what is expected. Endings that plain files and directories can set up
// are rows of one table, checked by one test body. Links, devices, a FIFO and a failing read need
// their own preparation and have tests of their own further down. Expected archives are put
// together from header and plain_section, so the expected bytes show how far a run got before it
// stopped.
struct EndCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // made before the run
  std::vector<std::string> read_only;                      // of those, made read-only
  std::vector<std::string> directories;                    // made before the run
  // The first word is the output and the words after it are the inputs, which is why {"out"} alone
  // still counts as insufficient.
  std::vector<std::string> args;
  int status;
  std::string err;
  // This need not be the output argument: the empty_output_name row looks at f1, to see that the
  // input kept its bytes.
  std::string output_name;            // the file to look at afterwards
  std::optional<std::string> output;  // its bytes then; nullopt: it must not exist
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

class ShellwrapEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ShellwrapEnd, StatusMessageAndOutput) {
  const EndCase& c = GetParam();
  ScratchDirectory dir;
  for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
  // Permissions change only after the bytes are in place, because an ordinary user could not write
  // to a file that is already read-only.
  for (const auto& name : c.read_only)
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::group_read);
  for (const auto& name : c.directories) fs::create_directory(dir / name);
  // The listing is taken after all the preparation and just before the run, so a difference found
  // later comes from the run itself.
  std::vector<std::string> before = list_directory(dir.path());

  auto result = run_program(program, c.args, in_directory(dir.path()));
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  if (c.output) {
    EXPECT_EQ(read_file(dir / c.output_name), *c.output);
  } else {
    EXPECT_FALSE(file_exists(dir / c.output_name));
    EXPECT_EQ(list_directory(dir.path()), before);  // nothing created anywhere
  }
  // The right bytes alone would not show that a run had made the file writable, so the mode is
  // checked too.
  for (const auto& name : c.read_only)
    EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::owner_write, fs::perms::none);
}

const std::string insufficient = "FATAL ERROR: insufficient args\r\n";
const std::string cant_create = "FATAL ERROR: output: cant create\r\n";
const std::string cant_open = "FATAL ERROR: input: cant open\r\n";
// The refusals name the input as the message shows it.
std::string same_as_output(const std::string& name) {
  return "FATAL ERROR: input: same as output: " + name + "\r\n";
}
std::string bad_name(const std::string& shown) {
  return "FATAL ERROR: input: bad name " + shown + ": control character in the name\r\n";
}

// clang-format off
std::vector<EndCase> end_cases() {
  // f1 ends in a bare LF, so its section holds "one\r\n". Where f3 is used it comes after the
  // missing input, and the lack of a section for it shows that the run stopped there.
  const std::pair<std::string, std::string> f1{"f1", "one\n"}, f3{"f3", "three\r\n"};
  // Whether the output exists beforehand decides when naming it as an input is refused. If it
  // exists, the refusal comes before any progress line and "keep\n" survives. If it is new, f1 is
  // packed first, and the header and that section stay in the file. A control character in a name
  // is refused before the output is created, even when a good input precedes it. A missing input
  // still appears in the header but gets no progress line.
  return {
      {"no_arguments", {f1}, {}, {}, {}, 33, insufficient, "out", std::nullopt},
      {"output_only", {f1}, {}, {}, {"out"}, 33, insufficient, "out", std::nullopt},
      {"read_only_output_left_as_it_was", {f1, {"out", "old\r\n"}}, {"out"}, {}, {"out", "f1"},
       33, cant_create, "out", "old\r\n"},
      {"output_in_missing_directory", {f1}, {}, {}, {"nodir/out", "f1"}, 33, cant_create,
       "nodir", std::nullopt},
      {"output_is_directory", {f1}, {}, {"d"}, {"d", "f1"}, 33, cant_create, "d/f1",
       std::nullopt},
      {"empty_output_name", {f1}, {}, {}, {"", "f1"}, 33, cant_create, "f1", "one\n"},
      {"first_input_missing", {f3}, {}, {}, {"out", "f2", "f3"}, 33, cant_open, "out",
       header({"f2", "f3"})},
      {"second_of_three_missing", {f1, f3}, {}, {}, {"out", "f1", "f2", "f3"}, 33,
       "a - f1\r\n" + cant_open, "out",
       header({"f1", "f2", "f3"}) + plain_section("f1", "one\r\n")},
      {"input_is_directory", {f1}, {}, {"d"}, {"out", "f1", "d"}, 33, "a - f1\r\n" + cant_open,
       "out", header({"f1", "d"}) + plain_section("f1", "one\r\n")},
      {"empty_input_name", {f1}, {}, {}, {"out", ""}, 33, cant_open, "out", header({""})},
      {"existing_output_named_as_input", {f1, {"out", "keep\n"}}, {}, {}, {"out", "f1", "out"},
       33, same_as_output("out"), "out", "keep\n"},
      {"new_output_named_as_input", {f1}, {}, {}, {"out", "f1", "out"}, 33,
       "a - f1\r\n" + same_as_output("out"), "out",
       header({"f1", "out"}) + plain_section("f1", "one\r\n")},
      {"output_named_as_its_only_input", {}, {}, {}, {"out", "out"}, 33, same_as_output("out"), "out",
       header({"out"})},
      {"name_with_line_feed", {f1}, {}, {}, {"out", "f1", "a\nb"}, 33, bad_name("a^Jb"), "out",
       std::nullopt},
      {"name_with_tab", {f1}, {}, {}, {"out", "a\tb"}, 33, bad_name("a^Ib"), "out", std::nullopt},
      {"name_with_delete", {f1}, {}, {}, {"out", "a\x7f"}, 33, bad_name("a^?"), "out", std::nullopt},
  };
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ShellwrapEnd, testing::ValuesIn(end_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// Neither link is spelled like the output, so comparing names would not find the clash; both lead
// to the same file as "out".
TEST(ShellwrapOutput, LinkToTheOutputIsRefusedAsAnInput) {
  ScratchDirectory dir;
  write_file(dir / "out", "keep\n");
  fs::create_hard_link(dir / "out", dir / "hard");
  fs::create_symlink("out", dir / "soft");
  // Both runs share one directory, which works only because a refused run leaves "out" untouched;
  // the last check in the loop confirms that for the next round.
  for (const char* input : {"hard", "soft"}) {
    auto result = run_program(program, {"out", input}, in_directory(dir.path()));
    EXPECT_EQ(result.status, 33) << input;
    EXPECT_EQ(result.err, same_as_output(input)) << input;
    EXPECT_EQ(read_file(dir / "out"), "keep\n") << input;
  }
}

// lstat does not follow links, so a symbolic link put in the device's place would not pass. A path
// that cannot be examined gives false.
bool is_character_device(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

// Writes to /dev/full fail with ENOSPC, which gives the system's text at the end of the message.
// No "a - f" line is expected, so the failure has to be reported before the first input is
// announced.
TEST(ShellwrapOutput, FullDeviceIsAFatalWriteErrorAndStaysADevice) {
  ScratchDirectory dir;
  write_file(dir / "f", "text\n");
  ASSERT_TRUE(is_character_device("/dev/full"));
  auto result = run_program(program, {"/dev/full", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 33);
  EXPECT_EQ(result.err, "FATAL ERROR: output: cant write /dev/full: No space left on device\r\n");
  // A program that removes or replaces its output after a failure would destroy the device node,
  // so it is looked at again.
  EXPECT_TRUE(is_character_device("/dev/full"));
}

TEST(ShellwrapOutput, NullDeviceIsWrittenAsItIs) {
  ScratchDirectory dir;
  write_file(dir / "f", "text\n");
  ASSERT_TRUE(is_character_device("/dev/null"));
  // The null device is output and input at once, yet the run must succeed: the refusal that
  // applies to a regular file does not apply here. As an input it reads as empty.
  auto result = run_program(program, {"/dev/null", "f", "/dev/null"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "a - f\r\na - /dev/null\r\n");
  EXPECT_TRUE(is_character_device("/dev/null"));
}

TEST(ShellwrapOutput, StandardOutputNamedAsOutputReceivesTheArchive) {
  ScratchDirectory dir;
  write_file(dir / "f", "text\n");
  auto result = run_program(program, {"/dev/stdout", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, header({"f"}) + plain_section("f", "text\r\n"));
}

// Opening a FIFO for one direction normally blocks until the other end is opened, so a thread has
// to be reading while the program runs.
TEST(ShellwrapOutput, FifoIsOpenedAsItIsAndNotRemoved) {
  ScratchDirectory dir;
  write_file(dir / "f", "text\n");
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  std::string received;
  // The reader sets this on both ways out, including a failed open; otherwise the loop that waits
  // for it would not end.
  std::atomic<bool> finished = false;
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    if (fd < 0) {
      finished = true;
      return;
    }
    char buffer[4096];
    // read returns 0 once the last writer has closed, so the loop collects the archive however it
    // is split up.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    finished = true;
  });
  auto result = run_program(program, {"pipe", "f"}, in_directory(dir.path()));
  // Should the program never have opened the FIFO, a writer end releases the reader.
  while (!finished) {
    // With O_NONBLOCK this open fails at once when there is no reader instead of hanging. When it
    // succeeds it is closed without writing, so the reader meets end of file and received gains no
    // bytes.
    int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // received belongs to the reader thread until the join; looking at it earlier would be a data
  // race.
  reader.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(received, header({"f"}) + plain_section("f", "text\r\n"));
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}

// Reading the start of a process's own memory fails with EIO: a real read
// error on an input that opened fine.
bool own_memory_read_fails() {
  int fd = ::open("/proc/self/mem", O_RDONLY);
  if (fd < 0) return false;
  char byte;
  // errno is looked at only if the read failed, and before close, which could change it.
  bool failed = ::read(fd, &byte, 1) < 0 && errno == EIO;
  ::close(fd);
  return failed;
}

TEST(ShellwrapInput, ReadErrorIsFatalAndLeavesTheSectionOpen) {
  if (!own_memory_read_fails()) GTEST_SKIP() << "no input here that fails to read";
  ScratchDirectory dir;
  write_file(dir / "f", "text\n");
  // The second f stands after the failing input to show that nothing is packed once the error
  // occurs.
  auto result = run_program(program, {"out", "f", "/proc/self/mem", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 33);
  // Unlike an input that cannot be opened, this one has its progress line, because the failure
  // comes only when it is read.
  EXPECT_EQ(result.err,
            "a - f\r\na - /proc/self/mem\r\n"
            "FATAL ERROR: input: cant read /proc/self/mem: Input/output error\r\n");
  // The header lists all three inputs, but the last section stops after its here-document line,
  // with no end marker and nothing for the second f.
  EXPECT_EQ(read_file(dir / "out"),
            header({"f", "/proc/self/mem", "f"}) + plain_section("f", "text\r\n") +
                "\r\n\r\necho x - /proc/self/mem\r\n"
                "cat > \"/proc/self/mem\" << '//E*O*F /proc/self/mem//'\r\n");
}

}  // namespace
