// The bytes shellwrap writes: the archive header, each file section, the input
// translation (CR dropped, Ctrl-Z ends the text), CR LF line ends, the quoted
// forms of names that sh would otherwise read differently, and the progress lines.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "shellwrap_expected.h"

namespace {

using shellwrap_test::header;
using shellwrap_test::in_directory;
using shellwrap_test::plain_section;
using shellwrap_test::program;
using test_support::read_file;
using test_support::run_program;
using test_support::ScratchDirectory;
using test_support::write_file;

// Small inputs are packed in a scratch directory, and the whole archive is compared byte for byte
// along with the exit status. This first test spells the archive out literally, while many later
// ones build it with header and plain_section, so a mistake in those helpers would not hide a
// wrong layout here. One table then varies the text under the fixed name f, another varies the
// name around a fixed text, and the remaining tests cover marker clashes, repeated inputs, an old
// output and long argument lists.
TEST(ShellwrapLayout, SmallArchiveByteForByte) {
  ScratchDirectory dir;
  write_file(dir / "one.txt", "first line\r\nsecond\r\n");
  // There is no line end after "abc", yet the archive must show "abc\r\n": without it the end
  // marker would not start a line and sh would not recognise it.
  write_file(dir / "two", "abc");
  auto result = run_program(program, {"out.sh", "one.txt", "two"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "a - one.txt\r\na - two\r\n");
  EXPECT_EQ(read_file(dir / "out.sh"),
            "# This is a shell archive.  Remove anything before this line, then\r\n"
            "# unpack it by saving it in a file and typing \"sh file\".  (Files\r\n"
            "# unpacked will be owned by you and have default permissions.)\r\n"
            "#\r\n"
            "# This archive contains:\r\n"
            "#\r\n"
            "# one.txt\r\n"
            "# two\r\n"
            "#\r\n"
            "\r\n"
            "\r\n"
            "echo x - one.txt\r\n"
            "cat > \"one.txt\" << '//E*O*F one.txt//'\r\n"
            "first line\r\n"
            "second\r\n"
            "//E*O*F one.txt//\r\n"
            "\r\n"
            "\r\n"
            "echo x - two\r\n"
            "cat > \"two\" << '//E*O*F two//'\r\n"
            "abc\r\n"
            "//E*O*F two//\r\n");
}

// One input file's text on disk, and the text between its here-document line
// and its end-marker line in the archive.
struct TextCase {
  // This becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string input;
  // Either empty or ending in CR LF, because plain_section puts the end marker directly after it.
  std::string archived;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ShellwrapText : public testing::TestWithParam<TextCase> {};

TEST_P(ShellwrapText, TextIsTranslatedIntoItsSection) {
  const TextCase& c = GetParam();
  ScratchDirectory dir;
  // The name f makes "//E*O*F f//" the marker in force; the rows with lines that resemble a marker
  // depend on it.
  write_file(dir / "f", c.input);
  auto result = run_program(program, {"out", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "a - f\r\n");
  EXPECT_EQ(read_file(dir / "out"), header({"f"}) + plain_section("f", c.archived));
}

// Built by count, since a std::string made from the literal "\0" would stop at the terminator and
// be empty.
const std::string nul(1, '\0');
const std::string ctrl_z(1, '\x1a');

// In lone_cr_dropped, "a\rb\r\r\nc\r" loses its CRs to become "ab\nc"; each LF is then written as
// CR LF and the unfinished last line gets one too, giving "ab\r\nc\r\n". Ctrl-Z cuts the text
// before that last step, so "to" still gets a line end, while a Ctrl-Z at the very start leaves no
// text and adds none. A line counts as a marker only when all of it matches: a trailing space or
// the missing "//" keeps it as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellwrapText,
    testing::Values(
        TextCase{"empty", "", ""}, TextCase{"ctrl_z_first", ctrl_z + "hidden\r\n", ""},
        TextCase{"crlf_lines", "a\r\nb\r\n", "a\r\nb\r\n"},
        TextCase{"bare_lf_lines", "a\nb\n", "a\r\nb\r\n"},
        TextCase{"lone_cr_dropped", "a\rb\r\r\nc\r", "ab\r\nc\r\n"},
        TextCase{"ctrl_z_in_middle", "kept\r\nto" + ctrl_z + "lost\r\n", "kept\r\nto\r\n"},
        TextCase{"nul_and_high_bytes", "a" + nul + "b\x80\xff\n", "a" + nul + "b\x80\xff\r\n"},
        TextCase{"only_blank_lines", "\n\n", "\r\n\r\n"},
        TextCase{"last_line_without_lf", "x\nabc", "x\r\nabc\r\n"},
        TextCase{"shell_syntax_is_text", "#!/bin/sh\n$HOME `id` $(id) \\\n",
                 "#!/bin/sh\r\n$HOME `id` $(id) \\\r\n"},
        TextCase{"other_files_marker_is_text", "//E*O*F g//\n", "//E*O*F g//\r\n"},
        TextCase{"marker_with_more_is_text", "//E*O*F f// \n//E*O*F f\n",
                 "//E*O*F f// \r\n//E*O*F f\r\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ShellwrapLayout, LineEqualToOwnMarkerMovesTheRestToAnAppendingHereDocument) {
  ScratchDirectory dir;
  write_file(dir / "m", "a\n//E*O*F m//\nb\n//E*O*F m//+\n//E*O*F m//");
  auto result = run_program(program, {"out", "m"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "out"), header({"m"}) +
                                        "\r\n\r\necho x - m\r\n"
                                        "cat > \"m\" << '//E*O*F m//'\r\n"
                                        "a\r\n"
                                        "//E*O*F m//\r\n"
                                        "cat >> \"m\" << '//E*O*F m//+'\r\n"
                                        "//E*O*F m//\r\n"
                                        "b\r\n"
                                        "//E*O*F m//+\r\n"
                                        "cat >> \"m\" << '//E*O*F m//'\r\n"
                                        "//E*O*F m//+\r\n"
                                        "//E*O*F m//\r\n"
                                        "cat >> \"m\" << '//E*O*F m//+'\r\n"
                                        "//E*O*F m//\r\n"
                                        "//E*O*F m//+\r\n");
}

// A name, and how its section's echo, here-document and end-marker lines read.
struct NameCase {
  // Kept apart from the name under test, which may hold characters that a test name cannot.
  const char* label;
  std::string name;
  std::string echo_line;
  // The file name and the marker are quoted separately. Quoting the marker also keeps sh from
  // expanding $ and backquotes in the text that follows.
  std::string here_document_line;
  // Holds the name without shell quoting, because sh removes the quotes from the here-document
  // word before comparing lines with it: '//E*O*F it'\''s//' is ended by //E*O*F it's//.
  std::string end_marker_line;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ShellwrapNames : public testing::TestWithParam<NameCase> {};

TEST_P(ShellwrapNames, NameIsWrittenSoShReadsItBack) {
  const NameCase& c = GetParam();
  ScratchDirectory dir;
  // A backslash is an ordinary character in a POSIX file name, so the dos_path row makes one file
  // here and no directories.
  write_file(dir / c.name, "t\n");
  auto result = run_program(program, {"out", c.name}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  // The progress line shows the name as given, even where the archive has to quote it.
  EXPECT_EQ(result.err, "a - " + c.name + "\r\n");
  EXPECT_EQ(read_file(dir / "out"), header({c.name}) + "\r\n\r\n" + c.echo_line + "\r\n" +
                                        c.here_document_line + "\r\nt\r\n" + c.end_marker_line +
                                        "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellwrapNames,
    testing::Values(
        NameCase{"plain", "Read-me_1.txt", "echo x - Read-me_1.txt",
                 "cat > \"Read-me_1.txt\" << '//E*O*F Read-me_1.txt//'", "//E*O*F Read-me_1.txt//"},
        NameCase{"space_and_colon", "a b:c", "echo x - a b:c",
                 "cat > \"a b:c\" << '//E*O*F a b:c//'", "//E*O*F a b:c//"},
        NameCase{"dos_path", "DIR\\SUB\\F.TXT", "echo x - DIR\\SUB\\F.TXT",
                 "cat > \"DIR\\SUB\\F.TXT\" << '//E*O*F DIR\\SUB\\F.TXT//'",
                 "//E*O*F DIR\\SUB\\F.TXT//"},
        NameCase{"command_substitution", "$(touch X)", "echo x - '$(touch X)'",
                 "cat > '$(touch X)' << '//E*O*F $(touch X)//'", "//E*O*F $(touch X)//"},
        NameCase{"semicolon", "a;touch X", "echo x - 'a;touch X'",
                 "cat > 'a;touch X' << '//E*O*F a;touch X//'", "//E*O*F a;touch X//"},
        NameCase{"single_quote", "it's", "echo x - 'it'\\''s'",
                 "cat > 'it'\\''s' << '//E*O*F it'\\''s//'", "//E*O*F it's//"},
        NameCase{"double_quote", "say \"hi\"", "echo x - 'say \"hi\"'",
                 "cat > 'say \"hi\"' << '//E*O*F say \"hi\"//'", "//E*O*F say \"hi\"//"},
        NameCase{"backslash_at_end", "dir\\", "echo x - 'dir\\'",
                 "cat > 'dir\\' << '//E*O*F dir\\//'", "//E*O*F dir\\//"},
        NameCase{"backslash_before_dollar", "a\\$b", "echo x - 'a\\$b'",
                 "cat > 'a\\$b' << '//E*O*F a\\$b//'", "//E*O*F a\\$b//"},
        NameCase{"glob", "*", "echo x - '*'", "cat > '*' << '//E*O*F *//'", "//E*O*F *//"},
        NameCase{"high_bytes", "caf\xc3\xa9", "echo x - 'caf\xc3\xa9'",
                 "cat > 'caf\xc3\xa9' << '//E*O*F caf\xc3\xa9//'", "//E*O*F caf\xc3\xa9//"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST(ShellwrapLayout, SameFileTwiceIsListedAndPackedTwice) {
  ScratchDirectory dir;
  write_file(dir / "f", "x\n");
  auto result = run_program(program, {"out", "f", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "a - f\r\na - f\r\n");
  // Both sections open with "cat >", so unpacking writes f afresh the second time instead of
  // doubling its text.
  EXPECT_EQ(read_file(dir / "out"),
            header({"f", "f"}) + plain_section("f", "x\r\n") + plain_section("f", "x\r\n"));
}

TEST(ShellwrapLayout, ExistingOutputIsReplaced) {
  ScratchDirectory dir;
  // Far longer than the new archive, so old bytes left behind by writing over the file without
  // truncating it would show at the end.
  write_file(dir / "out", std::string(5000, 'o'));
  write_file(dir / "f", "x\n");
  auto result = run_program(program, {"out", "f"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "out"), header({"f"}) + plain_section("f", "x\r\n"));
}

// However many inputs are given, every one is listed in the header and
// packed in its section, in order: past thirty as before it.
TEST(ShellwrapLayout, EveryInputIsListedAndPacked) {
  ScratchDirectory dir;
  std::vector<std::string> args = {"out"};
  std::vector<std::string> taken;
  std::string sections;
  std::string progress;
  // Arguments, header names, sections and progress lines grow in the same loop, so the comparison
  // checks their order as well as their presence.
  for (int k = 1; k <= 35; ++k) {
    std::string name(1, 'f');
    name += std::to_string(k);
    // Each file holds its own name, so a section carrying another input's text would not match.
    write_file(dir / name, name + "\n");
    args.push_back(name);
    // A separate list is needed because args begins with the output, which the header does not
    // list.
    taken.push_back(name);
    sections += plain_section(name, name + "\r\n");
    progress += "a - " + name + "\r\n";
  }
  auto result = run_program(program, args, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, progress);
  EXPECT_EQ(read_file(dir / "out"), header(taken) + sections);
}

// An input missing past the thirtieth is opened like any other: a fatal
// error after the sections before it, not a word passed over.
TEST(ShellwrapLayout, MissingThirtyFirstInputIsFatal) {
  ScratchDirectory dir;
  std::vector<std::string> args = {"out"};
  std::vector<std::string> listed;
  std::string sections;
  std::string progress;
  for (int k = 1; k <= 30; ++k) {
    std::string name(1, 'f');
    name += std::to_string(k);
    write_file(dir / name, "x\n");
    args.push_back(name);
    listed.push_back(name);
    sections += plain_section(name, "x\r\n");
    progress += "a - " + name + "\r\n";
  }
  // Added after the loop, with no file, section or progress line to go with it.
  args.push_back("missing31");
  // The header still names it, since the list is written before this input is opened.
  listed.push_back("missing31");
  auto result = run_program(program, args, in_directory(dir.path()));
  EXPECT_EQ(result.status, 33);
  EXPECT_EQ(result.err, progress + "FATAL ERROR: input: cant open\r\n");
  // The thirty finished sections stay in the output after the error, and nothing follows them.
  EXPECT_EQ(read_file(dir / "out"), header(listed) + sections);
}

}  // namespace
