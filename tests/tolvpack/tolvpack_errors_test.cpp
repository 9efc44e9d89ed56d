// tolvpack's failures: each message and status, no output left under the
// output's name (nor a temporary file beside it) after a failed run, a
// read-only output untouched even by root, an output that is a descriptor
// already open written in place, no compressed data on a terminal, and
// hostile standard descriptors and memory limits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tolvpack_texts.h"

namespace {

namespace fs = std::filesystem;

struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> input_file;  // contents of "in"
  std::function<void(const fs::path&)> setup;
  std::string expected_err;
  int status;
  std::optional<std::string>
      output_after;  // contents of "out" after the run; nullopt: must not exist
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

void make_read_only_output(const fs::path& directory) {
  test_support::write_file(directory / "out", "kept");
  fs::permissions(directory / "out",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// clang-format off
std::vector<ErrorCase> error_cases() {
  const std::string text = "some text\r\n";
  return {
      {"four_arguments", {"in", "out", "pw", "more"}, text, nullptr,
       "Usage: tolvpack [inputfile [outputfile [password]]]\r\n", 255, std::nullopt},
      {"missing_input", {"nosuch", "out"}, std::nullopt, nullptr,
       "Cannot open input file nosuch: No such file or directory (Error 5)\r\n", 251, std::nullopt},
      {"input_is_a_directory", {"dir", "out"}, std::nullopt, [](const fs::path& d) { fs::create_directory(d / "dir"); },
       "Cannot open input file dir: Is a directory (Error 5)\r\n", 251, std::nullopt},
      {"output_in_a_missing_directory", {"in", "nodir/out"}, text, nullptr,
       "Cannot open output file nodir/out: No such file or directory (Error 6)\r\n", 250, std::nullopt},
      {"output_is_a_directory", {"in", "dir"}, text, [](const fs::path& d) { fs::create_directory(d / "dir"); },
       "Cannot open output file dir: Is a directory (Error 6)\r\n", 250, std::nullopt},
      {"read_only_output", {"in", "out"}, text, make_read_only_output,
       "Cannot open output file out: Permission denied (Error 6)\r\n", 250, "kept"},
      {"same_file", {"in", "in"}, text, nullptr,
       "Input and output are the same file: in (Error 9)\r\n", 247, std::nullopt},
      {"same_file_through_a_link", {"in", "link"}, text, [](const fs::path& d) { fs::create_symlink("in", d / "link"); },
       "Input and output are the same file: link (Error 9)\r\n", 247, std::nullopt},
      {"empty_input", {"in", "out"}, "", nullptr,
       "Input file in is empty, there is no text to compress (Error 11)\r\n", 245, std::nullopt},
      {"empty_input_keeps_an_existing_output", {"in", "out"}, "", [](const fs::path& d) { test_support::write_file(d / "out", "old"); },
       "Input file in is empty, there is no text to compress (Error 11)\r\n", 245, "old"},
      // Reading a process's own memory at offset 0 fails with EIO.
      {"read_error", {"/proc/self/mem", "out"}, std::nullopt, nullptr,
       "Cannot read input file /proc/self/mem: Input/output error (Error 10)\r\n", 246, std::nullopt},
      {"full_device", {"in", "/dev/full"}, text, nullptr,
       "Cannot write output file /dev/full: No space left on device (Error 8)\r\n", 248, std::nullopt},
      // 2^32 + 1 bytes (a sparse file): one more than a count can stand for.
      {"longer_than_2_to_the_32", {"big", "out"}, std::nullopt,
       [](const fs::path& d) {
         test_support::write_file(d / "big", "");
         fs::resize_file(d / "big", (std::uintmax_t{1} << 32) + 1);
       },
       "Input file big holds more than 4294967296 bytes of text (Error 12)\r\n", 244, std::nullopt},
  };
}
// clang-format on

class TolvpackErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(TolvpackErrors, MessageStatusAndNoPartialOutput) {
  const ErrorCase& c = GetParam();
  test_support::ScratchDirectory directory;
  if (c.input_file) test_support::write_file(directory / "in", *c.input_file);
  if (c.setup) c.setup(directory.path());
  std::vector<std::string> before = test_support::list_directory(directory.path());
  if (!c.output_after && !test_support::file_exists(directory / "out")) before.push_back("out");
  test_support::RunOptions options;
  options.directory = directory.path();
  auto result = test_support::run_program(TOLVPACK_PATH, c.args, options);
  EXPECT_EQ(result.err, c.expected_err);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, "");
  if (c.output_after) {
    EXPECT_EQ(test_support::read_file(directory / "out"), *c.output_after);
  } else {
    EXPECT_FALSE(test_support::file_exists(directory / "out"));
  }
  // Nothing new in the directory: no temporary file was left beside the output.
  std::vector<std::string> after = test_support::list_directory(directory.path());
  if (!c.output_after) after.push_back("out");
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  if (c.input_file) {
    EXPECT_EQ(test_support::read_file(directory / "in"), *c.input_file);
  }
}

INSTANTIATE_TEST_SUITE_P(Tolvpack, TolvpackErrors, testing::ValuesIn(error_cases()),
                         [](const auto& row) { return row.param.name; });

// A scratch directory holding the text "in" and "reference", what tolvpack
// makes of it, for the runs that follow.
struct PackedText {
  test_support::ScratchDirectory directory;
  test_support::RunOptions options;
  std::string packed;

  explicit PackedText(std::size_t size) {
    test_support::write_file(directory / "in", tolvpack_test::english_text(size));
    options.directory = directory.path();
    auto result = test_support::run_program(TOLVPACK_PATH, {"in", "reference"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    packed = test_support::read_file(directory / "reference");
  }
};

// A regular output is replaced under its name, keeping its permissions; a
// link's target is the file replaced; a FIFO is written as it is.
TEST(TolvpackOutput, ReplacesFilesAndWritesFifos) {
  PackedText run(50000);
  const auto& directory = run.directory;
  const auto& options = run.options;
  const std::string& packed = run.packed;

  test_support::write_file(directory / "out", std::string(200000, 'o'));
  fs::permissions(directory / "out",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(test_support::run_program(TOLVPACK_PATH, {"in", "out"}, options).status, 0);
  EXPECT_TRUE(test_support::read_file(directory / "out") == packed);
  EXPECT_EQ(fs::status(directory / "out").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  test_support::write_file(directory / "target", "old");
  fs::create_symlink("target", directory / "link");
  ASSERT_EQ(test_support::run_program(TOLVPACK_PATH, {"in", "link"}, options).status, 0);
  EXPECT_TRUE(fs::is_symlink(directory / "link"));
  EXPECT_TRUE(test_support::read_file(directory / "target") == packed);

  ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);
  auto fifo = test_support::run_program(
      "/bin/sh",
      {"-c", "cat fifo >copy & \"$0\" in fifo; status=$?; wait; exit $status", TOLVPACK_PATH},
      options);
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_TRUE(test_support::read_file(directory / "copy") == packed);
  EXPECT_EQ(test_support::list_directory(directory.path()),
            (std::vector<std::string>{"copy", "fifo", "in", "link", "out", "reference", "target"}));
}

// An output name that stands for a descriptor already open is written in
// place, at that descriptor's position, never replaced by a rename: what the
// caller wrote there before and after stays, and so does the file itself.
struct InPlaceCase {
  std::string name;
  std::string script;  // run by sh with $0 the program; "in" holds the text
  std::string file;    // what is looked at afterwards
  std::string before;  // that file's bytes before the run, when it exists then
  std::string prefix;  // its bytes afterwards: prefix, the packed text, suffix
  std::string suffix;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const InPlaceCase in_place_cases[] = {
    {"standard_output_inside_a_group", "{ echo header; \"$0\" in /dev/stdout; echo trailer; } >f", "f", "",
     "header\n", "trailer\n"},
    {"standard_output_appended", "\"$0\" in /dev/stdout >>log", "log", "old\n", "old\n", ""},
    {"another_name_of_standard_outputs_file", "\"$0\" in log >>log", "log", "old\n", "old\n", ""},
    {"descriptor_3_by_number", "\"$0\" in /dev/fd/3 3>>log", "log", "old\n", "old\n", ""},
    {"descriptor_1_by_its_process_entry", "{ echo header; \"$0\" in /proc/self/fd/1; } >f", "f", "",
     "header\n", ""},
    // A removed file on descriptor 1 is still written: read back through it.
    {"removed_file_on_standard_output",
     "exec 3<>gone && rm gone && \"$0\" in /dev/fd/3 && cat /dev/fd/3 >f", "f", "", "", ""},
};
// clang-format on

class TolvpackInPlace : public testing::TestWithParam<InPlaceCase> {};

TEST_P(TolvpackInPlace, WrittenAtTheDescriptorsPosition) {
  const InPlaceCase& c = GetParam();
  PackedText run(20000);
  if (!c.before.empty()) test_support::write_file(run.directory / c.file, c.before);
  auto result = test_support::run_program("/bin/sh", {"-c", c.script, TOLVPACK_PATH}, run.options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(test_support::read_file(run.directory / c.file) == c.prefix + run.packed + c.suffix);
  // No temporary file is left beside it.
  for (const std::string& name : test_support::list_directory(run.directory.path()))
    EXPECT_TRUE(name == "in" || name == "reference" || name == c.file) << name;
}

INSTANTIATE_TEST_SUITE_P(Tolvpack, TolvpackInPlace, testing::ValuesIn(in_place_cases),
                         [](const auto& row) { return row.param.name; });

// Compressed data is never written to a terminal, named or as standard
// output: the run is refused before anything is written there.
TEST(TolvpackOutput, TerminalIsRefused) {
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  std::string device = ::ptsname(terminal);
  // Held open, so that a byte written there would wait to be read.
  int held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "in", "some text\r\n");
  test_support::RunOptions options;
  options.directory = directory.path();
  const std::string refused = ": compressed data is not written to a terminal (Error 6)\r\n";

  auto named = test_support::run_program(TOLVPACK_PATH, {"in", device}, options);
  EXPECT_EQ(named.err, "Cannot open output file " + device + refused);
  EXPECT_EQ(named.status, 250);
  auto standard = test_support::run_program(
      "/bin/sh", {"-c", "exec \"$0\" in >\"$1\"", TOLVPACK_PATH, device}, options);
  EXPECT_EQ(standard.err, "Cannot open output file (standard output)" + refused);
  EXPECT_EQ(standard.status, 250);
  // Nothing reached the terminal.
  ASSERT_EQ(::fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
  char byte;
  EXPECT_EQ(::read(terminal, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(held);
  ::close(terminal);
}

// Descriptors 0 to 2 closed at the start: no file takes their numbers, a run
// between named files works, and a closed standard stream that is to be read
// or written is a failure, not an empty text or a silent loss.
TEST(TolvpackHostile, ClosedStandardDescriptors) {
  PackedText run(30000);
  const auto& directory = run.directory;
  const auto& options = run.options;

  test_support::run_program(
      "/bin/sh", {"-c", "\"$0\" in out <&- >&- 2>&-; echo $? >status", TOLVPACK_PATH}, options);
  EXPECT_EQ(test_support::read_file(directory / "status"), "0\n");
  EXPECT_TRUE(test_support::read_file(directory / "out") == run.packed);

  auto closed_output =
      test_support::run_program("/bin/sh", {"-c", "exec \"$0\" in >&-", TOLVPACK_PATH}, options);
  EXPECT_EQ(closed_output.err,
            "Cannot write output file (standard output): Bad file descriptor (Error 8)\r\n");
  EXPECT_EQ(closed_output.status, 248);
  auto closed_input =
      test_support::run_program("/bin/sh", {"-c", "exec \"$0\" <&-", TOLVPACK_PATH}, options);
  EXPECT_EQ(closed_input.err,
            "Cannot read input file (standard input): Bad file descriptor (Error 10)\r\n");
  EXPECT_EQ(closed_input.status, 246);
}

// Permission bits, which root would pass by: run as root, tolvpack runs as an
// unprivileged user. An input without read permission, and a directory
// without write permission for the output's temporary file, are refused and
// leave nothing behind.
TEST(TolvpackHostile, PermissionsOfAnotherUser) {
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "secret", "text\r\n");
  test_support::write_file(directory / "in", "text\r\n");
  fs::create_directory(directory / "locked");
  fs::permissions(directory / "secret", fs::perms::none);
  fs::permissions(directory / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(directory.path(), fs::perms::all);
  std::vector<std::string> words;
  if (::geteuid() == 0) words = test_support::as_unprivileged_user();
  words.push_back(TOLVPACK_PATH);
  test_support::RunOptions options;
  options.directory = directory.path();
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> command(words.begin() + 1, words.end());
    command.insert(command.end(), args.begin(), args.end());
    return test_support::run_program(words[0], command, options);
  };
  auto unreadable = run({"secret", "out"});
  EXPECT_EQ(unreadable.err, "Cannot open input file secret: Permission denied (Error 5)\r\n");
  EXPECT_EQ(unreadable.status, 251);
  auto unwritable = run({"in", "locked/out"});
  EXPECT_EQ(unwritable.err, "Cannot open output file locked/out: Permission denied (Error 6)\r\n");
  EXPECT_EQ(unwritable.status, 250);
  EXPECT_EQ(test_support::list_directory(directory.path()),
            (std::vector<std::string>{"in", "locked", "secret"}));
  EXPECT_TRUE(test_support::list_directory(directory / "locked").empty());
}

// Standard input from a pipe beyond the memory spool goes to a temporary file
// in $TMPDIR, else /tmp: a full /tmp (a 1 MiB tmpfs in a mount namespace of its
// own) ends the run with error 14 and nothing on standard output.
TEST(TolvpackHostile, FullTemporaryDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  test_support::RunOptions options;
  options.input = tolvpack_test::random_bytes(6000000, 31);
  auto result = test_support::run_program(
      "/usr/bin/unshare",
      // The program is opened before the mount, since the build may lie under /tmp.
      {"--mount", "/usr/bin/env", "-u", "TMPDIR", "/bin/sh", "-c",
       "exec 3<\"$0\" && mount -t tmpfs -o size=1m tolvpack-test /tmp && exec /proc/self/fd/3",
       TOLVPACK_PATH},
      options);
  EXPECT_EQ(result.err,
            "Cannot keep standard input in a temporary file in /tmp: No space left on device "
            "(Error 14)\r\n");
  EXPECT_EQ(result.status, 242);
  EXPECT_EQ(result.out, "");
}

// The spool's directory is $TMPDIR where that is set: one that does not exist
// ends the run with error 14 naming it, and one that does serves as /tmp would.
TEST(TolvpackHostile, TemporaryDirectoryFromTheEnvironment) {
  test_support::ScratchDirectory directory;
  test_support::RunOptions options;
  options.directory = directory.path();
  options.input = tolvpack_test::random_bytes(6000000, 33);
  const std::string missing = (directory / "missing").string();
  auto refused =
      test_support::run_program("/usr/bin/env", {"TMPDIR=" + missing, TOLVPACK_PATH}, options);
  EXPECT_EQ(refused.err, "Cannot keep standard input in a temporary file in " + missing +
                             ": No such file or directory (Error 14)\r\n");
  EXPECT_EQ(refused.status, 242);
  EXPECT_EQ(refused.out, "");

  fs::create_directory(directory / "spool");
  auto kept = test_support::run_program(
      "/usr/bin/env",
      {"TMPDIR=" + (directory / "spool").string(), TOLVPACK_PATH, "/dev/stdin", "out"}, options);
  EXPECT_EQ(kept.status, 0) << kept.err;
  auto expanded = test_support::run_program(TOLVEX_PATH, {"out"}, options);
  EXPECT_TRUE(expanded.out == tolvpack_test::dos_form(tolvpack_test::as_read(options.input)));
  EXPECT_TRUE(test_support::list_directory(directory / "spool").empty());
}

// An output on a file system that fills up while it is written: error 8, and
// neither the output nor its temporary file is left (the listing of the
// output's directory, taken inside the same mount namespace, is empty).
TEST(TolvpackHostile, FullOutputFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "in", tolvpack_test::random_bytes(1000000, 32));
  fs::create_directory(directory / "small");
  test_support::RunOptions options;
  options.directory = directory.path();
  auto result =
      test_support::run_program("/usr/bin/unshare",
                                {"--mount", "/bin/sh", "-c",
                                 "mount -t tmpfs -o size=256k tolvpack-test small && \"$0\" in "
                                 "small/out; status=$?; ls -A small; exit $status",
                                 TOLVPACK_PATH},
                                options);
  EXPECT_EQ(result.err,
            "Cannot write output file small/out: No space left on device (Error 8)\r\n");
  EXPECT_EQ(result.status, 248);
  EXPECT_EQ(result.out, "");
}

// Under a small address-space limit an allocation fails: the run ends with
// error 15 and no output, never with an abort. Above some limit it succeeds.
TEST(TolvpackHostile, MemoryLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
  PackedText run(300000);
  const auto& directory = run.directory;
  const auto& options = run.options;
  const std::string& packed = run.packed;
  bool refused = false, succeeded = false;
  for (long limit = 6400 * 1024; limit <= 16 * 1024 * 1024; limit += 256 * 1024) {
    SCOPED_TRACE(limit);
    auto result = test_support::run_program(
        "/usr/bin/prlimit", {"--as=" + std::to_string(limit), TOLVPACK_PATH, "in", "out"}, options);
    if (result.status == 0) {
      succeeded = true;
      EXPECT_TRUE(test_support::read_file(directory / "out") == packed);
      fs::remove(directory / "out");
    } else {
      refused = true;
      EXPECT_EQ(result.err, "Not enough memory (Error 15)\r\n");
      EXPECT_EQ(result.status, 241);
      EXPECT_EQ(test_support::list_directory(directory.path()),
                (std::vector<std::string>{"in", "reference"}));
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(succeeded);
}

}  // namespace
