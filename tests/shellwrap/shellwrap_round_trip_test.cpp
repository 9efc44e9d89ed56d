// Archives unpacked by real shells: after a text-mode transfer (CR LF to LF),
// sh and bash recreate every packed file under its exact name, whatever its
// text or name holds, and run nothing else.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program_runner.h"
#include "shellwrap_expected.h"
#include "test_texts.h"

namespace {

namespace fs = std::filesystem;
using shellwrap_test::in_directory;
using shellwrap_test::program;
using test_support::list_directory;
using test_support::read_file;
using test_support::run_program;
using test_support::ScratchDirectory;
using test_support::write_file;

// The shells to unpack with: the system's sh, dash and bash, each once.
std::vector<fs::path> shells() {
  std::vector<fs::path> found;
  std::set<fs::path> seen;
  for (const char* path : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (!error && seen.insert(real).second) found.push_back(path);
  }
  return found;
}

// Packs names (files made from inputs, in dir) into dir/archive and returns
// the archive after the transfer, written to dir/archive.sh.
fs::path pack(const ScratchDirectory& dir, const std::vector<std::string>& names) {
  std::vector<std::string> args = {"archive"};
  args.insert(args.end(), names.begin(), names.end());
  auto result = run_program(program, args, in_directory(dir / "packed"));
  EXPECT_EQ(result.status, 0) << result.err;
  fs::path script = dir / "archive.sh";
  write_file(script, test_support::without_crlf(read_file(dir / "packed" / "archive")));
  return script;
}

struct PackedFile {
  std::string name;
  std::string input;     // its bytes when packed
  std::string unpacked;  // its bytes as the shell recreates it
};

const std::string nul(1, '\0');
const std::string ctrl_z(1, '\x1a');

std::vector<PackedFile> varied_files() {
  return {
      {"blank lines", "\n\nfirst\n\n\nlast\n\n", "\n\nfirst\n\n\nlast\n\n"},
      {"script.sh", "#!/bin/sh\n# comment\n$HOME ${x:-y} $(touch X) `touch X`\nexit 1\n",
       "#!/bin/sh\n# comment\n$HOME ${x:-y} $(touch X) `touch X`\nexit 1\n"},
      {"quotes", "'single' \"double\" \\back\\slash\\\nend\\\n",
       "'single' \"double\" \\back\\slash\\\nend\\\n"},
      {"dos.txt", "line one\r\nline two\r\n", "line one\nline two\n"},
      {"lone cr", "a\rb\r\r\nc\n", "ab\nc\n"},
      {"high bytes", "caf\xc3\xa9 \x80\xfe\xff\n", "caf\xc3\xa9 \x80\xfe\xff\n"},
      // The archive keeps NUL bytes, but shells drop them as they read a script.
      {"nul", "a" + nul + "b\n", "ab\n"},
      {"ctrl z", "kept\n" + ctrl_z + "echo lost > X\n", "kept\n"},
      {"no final lf", "first\nlast", "first\nlast\n"},
      {"empty", "", ""},
      {"other marker", "//E*O*F blank lines//\n//E*O*F quotes//\n",
       "//E*O*F blank lines//\n//E*O*F quotes//\n"},
      {"own marker",
       "a\n//E*O*F own marker//\n//E*O*F own marker//+\ntouch X\n//E*O*F own marker//",
       "a\n//E*O*F own marker//\n//E*O*F own marker//+\ntouch X\n//E*O*F own marker//\n"},
      {"sub/inner.txt", "in a subdirectory\n", "in a subdirectory\n"},
      {"DIR\\F.TXT", "dos path\n", "dos path\n"},
      {"$(touch X)", "x\n", "x\n"},
      {"a;touch X", "x\n", "x\n"},
      {"`touch X`", "x\n", "x\n"},
      {"it's", "x\n", "x\n"},
      {"say \"hi\" $HOME", "x\n", "x\n"},
      {"a\\$b\\", "x\n", "x\n"},
      {"*", "x\n", "x\n"},
      {"caf\xc3\xa9", "x\n", "x\n"},
      {"-n", "x\n", "x\n"},
  };
}

TEST(ShellwrapRoundTrip, ShellsRecreateEveryFileExactly) {
  ScratchDirectory dir;
  std::vector<PackedFile> files = varied_files();
  fs::create_directories(dir / "packed" / "sub");
  std::vector<std::string> names;
  std::set<std::string> expected_entries = {"sub"};
  for (const auto& file : files) {
    write_file(dir / "packed" / file.name, file.input);
    names.push_back(file.name);
    if (file.name.find('/') == std::string::npos) expected_entries.insert(file.name);
  }
  ASSERT_LE(names.size(), 30u);
  fs::path script = pack(dir, names);

  for (const fs::path& shell : shells()) {
    SCOPED_TRACE(shell.string());
    ScratchDirectory target;
    fs::create_directory(target / "sub");  // the archive makes no directories
    auto result = run_program(shell, {script.string()}, in_directory(target.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const auto& file : files)
      EXPECT_EQ(read_file(target / file.name), file.unpacked) << file.name;
    std::vector<std::string> entries = list_directory(target.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected_entries);
    EXPECT_EQ(list_directory(target / "sub"), std::vector<std::string>{"inner.txt"});
  }
}

TEST(ShellwrapRoundTrip, EchoLinesReportEachFile) {
  ScratchDirectory dir;
  fs::create_directory(dir / "packed");
  std::vector<std::string> names = {"plain.txt", "two words", "$(touch X)", "it's", "-n"};
  for (const auto& name : names) write_file(dir / "packed" / name, "x\n");
  fs::path script = pack(dir, names);
  for (const fs::path& shell : shells()) {
    ScratchDirectory target;
    auto result = run_program(shell, {script.string()}, in_directory(target.path()));
    EXPECT_EQ(result.out, "x - plain.txt\nx - two words\nx - $(touch X)\nx - it's\nx - -n\n")
        << shell;
  }
}

// A file the receiver cannot create (its directory is missing) is reported by
// the shell; its text is still read as a here-document, never run.
TEST(ShellwrapRoundTrip, MissingDirectoryLosesOnlyThatFile) {
  ScratchDirectory dir;
  fs::create_directories(dir / "packed" / "sub");
  write_file(dir / "packed" / "before", "b\n");
  write_file(dir / "packed" / "sub" / "f", "touch X\necho stray > Y\n");
  write_file(dir / "packed" / "after", "a\n");
  fs::path script = pack(dir, {"before", "sub/f", "after"});
  for (const fs::path& shell : shells()) {
    SCOPED_TRACE(shell.string());
    ScratchDirectory target;
    auto result = run_program(shell, {script.string()}, in_directory(target.path()));
    EXPECT_NE(result.err, "");
    EXPECT_EQ(list_directory(target.path()), (std::vector<std::string>{"after", "before"}));
    EXPECT_EQ(read_file(target / "after"), "a\n");
  }
}

// Marker lines that straddle the input's 256 KiB read blocks.
TEST(ShellwrapRoundTrip, MarkerLinesAcrossReadBlocks) {
  constexpr std::size_t block = 256 * 1024;
  const std::string primary = "//E*O*F big//\n";
  const std::string alternate = "//E*O*F big//+\n";
  // Text lines of 64 bytes up to offset, then a line that starts there.
  auto fill_to = [](std::string& text, std::size_t offset) {
    while (text.size() + 64 < offset) text += std::string(63, 'f') + "\n";
    text += std::string(offset - text.size() - 1, 'g') + "\n";
  };
  std::string text;
  fill_to(text, block - 5);
  text += primary;  // switches to the alternate marker
  fill_to(text, 2 * block - 9);
  text += primary;  // only text now
  fill_to(text, 3 * block - 3);
  text += alternate;  // switches back
  text += "tail";

  ScratchDirectory dir;
  fs::create_directory(dir / "packed");
  write_file(dir / "packed" / "big", text);
  fs::path script = pack(dir, {"big"});
  std::string archive = read_file(script);
  std::size_t appends = 0;
  for (std::size_t at = 0; (at = archive.find("\ncat >> \"big\" << ", at)) != std::string::npos;
       ++at)
    ++appends;
  EXPECT_EQ(appends, 2u);
  for (const fs::path& shell : shells()) {
    ScratchDirectory target;
    auto result = run_program(shell, {script.string()}, in_directory(target.path()));
    EXPECT_EQ(result.err, "") << shell;
    EXPECT_EQ(read_file(target / "big"), text + "\n") << shell;
    EXPECT_EQ(list_directory(target.path()), std::vector<std::string>{"big"}) << shell;
  }
}

}  // namespace
