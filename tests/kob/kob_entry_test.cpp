// KOB's entry: which arguments select which command, how the archive and
// backup names come from the archive argument, and the banner screen's bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob_harness.h"

namespace {

using kob_test::banner_t;
using kob_test::Case;
using kob_test::Tree;

// Starts with CR LF and ends without a line end. With fewer than two arguments it is the entire
// output; with an archive argument and an unknown command it follows the banner screen. Both end
// with status 255.
const std::string usage =
    "\r\nUSAGE: KOB <adeluv> <archvfile> [<memberfiles>]"
    "\r\n\ta - extract All members"
    "\r\n\td - Delete named members"
    "\r\n\te - Extract named members"
    "\r\n\tl - List all members"
    "\r\n\tu - Update (add, replace) named members"
    "\r\n\tv - View named members";

// The banner screen up to the archive line, which each case gives itself.
const std::string banner_head =
    "\x1b[2J\x1b[2;22HKOB (MSDOS Version 2)\x1b[3;29HText file archive manager";
// ESC [ row ; column H is the ANSI cursor position sequence, so the command's own output begins at
// row 7, column 1, two rows below the archive line in row 5.
const std::string to_row_7 = "\x1b[7;1H";

// One header that counts one line, and that line. The rows that run a or e expect a file a with
// the line x and its CR LF.
const std::string one_member = "<KOB>a:\t1 lines\r\nx\r\n";
// A decoy under names the program must not open. Its member is called "wrong", so a listing of it
// cannot be mistaken for list_one.
const std::string other_archive = "<KOB>wrong:\t0 lines\r\n";
// What l prints for one_member: the title, a blank line, and the header without its marker; the
// line x itself is not shown.
const std::string list_one = "List contents\r\n\r\na:\t1 lines\r\n";

// Shared by the argument and the name tables. In the latter, "sub.d/arc" is cut at the dot inside
// the directory and becomes SUB.KOB, and "..\arc" is cut at its first character, leaving .KOB.
// Upper-casing leaves the byte E9 alone.
class EntryTest : public testing::TestWithParam<Case> {};

// The first letter of the command word decides, in either case: "lazy" lists just as "l" does, and
// a name after the archive makes no difference to it. An unknown command gives the same output
// whether or not T.KOB exists.
TEST_P(EntryTest, ConsoleAndFiles) { kob_test::check_case(GetParam()); }

// clang-format off
const Case argument_cases[] = {
    {"no_arguments", {}, {{"T.KOB", one_member}}, usage, {{"T.KOB", one_member}}, 255},
    {"letter_alone", {"l"}, {{"T.KOB", one_member}}, usage, {{"T.KOB", one_member}}, 255},
    {"word_alone", {"list"}, {{"T.KOB", one_member}}, usage, {{"T.KOB", one_member}}, 255},
    {"unknown_letter", {"x", "t"}, {{"T.KOB", one_member}}, banner_t + usage, {{"T.KOB", one_member}}, 255},
    {"unknown_letter_archive_missing", {"x", "t", "a"}, {}, banner_t + usage, {}, 255},
    {"empty_letter", {"", "t"}, {{"T.KOB", one_member}}, banner_t + usage, {{"T.KOB", one_member}}, 255},
    {"digit", {"1", "t"}, {{"T.KOB", one_member}}, banner_t + usage, {{"T.KOB", one_member}}, 255},
    {"l", {"l", "t"}, {{"T.KOB", one_member}}, banner_t + list_one, {{"T.KOB", one_member}}, 0},
    {"L", {"L", "t"}, {{"T.KOB", one_member}}, banner_t + list_one, {{"T.KOB", one_member}}, 0},
    {"list", {"list", "t"}, {{"T.KOB", one_member}}, banner_t + list_one, {{"T.KOB", one_member}}, 0},
    {"LIST", {"LIST", "t"}, {{"T.KOB", one_member}}, banner_t + list_one, {{"T.KOB", one_member}}, 0},
    {"lazy", {"lazy", "t", "ignored"}, {{"T.KOB", one_member}}, banner_t + list_one, {{"T.KOB", one_member}}, 0},
    {"view",
     {"view", "t", "A"},
     {{"T.KOB", one_member}},
     banner_t + "a:\t1 lines\r\n=======\r\nx\r\n==EOM==\r\n\r\n",
     {{"T.KOB", one_member}},
     0},
    {"V",
     {"V", "t", "a"},
     {{"T.KOB", one_member}},
     banner_t + "a:\t1 lines\r\n=======\r\nx\r\n==EOM==\r\n\r\n",
     {{"T.KOB", one_member}},
     0},
    {"extract",
     {"extract", "t", "a"},
     {{"T.KOB", one_member}},
     banner_t + "Extract member(s)\r\n\r\nExtracting a:\t1 lines\r\n",
     {{"T.KOB", one_member}, {"a", "x\r\n"}},
     0},
    {"ALL",
     {"ALL", "t"},
     {{"T.KOB", one_member}},
     banner_t + "eXplode archive\r\n\r\nExtracting a:\t1 lines\r\n",
     {{"T.KOB", one_member}, {"a", "x\r\n"}},
     0},
    {"delete",
     {"delete", "t"},
     {{"T.KOB", one_member + "stray\r\n"}},
     banner_t + "Deleting member(s)\r\n\r\n**not hdr**-->stray\r\n",
     {{"T.KOB", one_member}, {"T.BAK", one_member + "stray\r\n"}},
     0},
    {"Update",
     {"Update", "t"},
     {},
     banner_t + "Appending to archive\r\n\r\n\r\n\r\nCreating new archive file.\r\n",
     {{"T.KOB", ""}},
     0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arguments, EntryTest, testing::ValuesIn(argument_cases),
                         kob_test::case_name);

// The archive file is the argument cut at its first '.' and upper-cased,
// directories included; only that name is opened.
// clang-format off
const Case name_cases[] = {
    {"extension_replaced",
     {"l", "my.arc"},
     {{"MY.KOB", one_member}, {"my.kob", other_archive}, {"my.arc", other_archive}},
     banner_head + "\x1b[5;27HProcessing archive MY.KOB" + to_row_7 + list_one,
     {{"MY.KOB", one_member}, {"my.kob", other_archive}, {"my.arc", other_archive}},
     0},
    {"no_extension",
     {"l", "my"},
     {{"MY.KOB", one_member}, {"my", other_archive}},
     banner_head + "\x1b[5;27HProcessing archive MY.KOB" + to_row_7 + list_one,
     {{"MY.KOB", one_member}, {"my", other_archive}},
     0},
    {"cut_at_first_dot",
     {"l", "My.Tar.Gz"},
     {{"MY.KOB", one_member}, {"MY.TAR.KOB", other_archive}},
     banner_head + "\x1b[5;27HProcessing archive MY.KOB" + to_row_7 + list_one,
     {{"MY.KOB", one_member}, {"MY.TAR.KOB", other_archive}},
     0},
    {"directory_upper_cased",
     {"l", "sub/my.arc"},
     {{"SUB/", ""}, {"SUB/MY.KOB", one_member}, {"sub/", ""}, {"sub/MY.KOB", other_archive}},
     banner_head + "\x1b[5;25HProcessing archive SUB/MY.KOB" + to_row_7 + list_one,
     {{"SUB/", ""}, {"SUB/MY.KOB", one_member}, {"sub/", ""}, {"sub/MY.KOB", other_archive}},
     0},
    {"dot_in_directory_cuts_path",
     {"l", "sub.d/arc"},
     {{"SUB.KOB", one_member}, {"SUB.D/", ""}, {"SUB.D/ARC.KOB", other_archive}},
     banner_head + "\x1b[5;27HProcessing archive SUB.KOB" + to_row_7 + list_one,
     {{"SUB.KOB", one_member}, {"SUB.D/", ""}, {"SUB.D/ARC.KOB", other_archive}},
     0},
    {"empty_stem",
     {"l", "..\\arc"},
     {{".KOB", one_member}},
     banner_head + "\x1b[5;28HProcessing archive .KOB" + to_row_7 + list_one,
     {{".KOB", one_member}},
     0},
    {"backslashes_are_ordinary",
     {"l", "c:\\work\\arc"},
     {{"C:\\WORK\\ARC.KOB", one_member}},
     banner_head + "\x1b[5;23HProcessing archive C:\\WORK\\ARC.KOB" + to_row_7 + list_one,
     {{"C:\\WORK\\ARC.KOB", one_member}},
     0},
    {"high_bytes_unchanged",
     {"l", "\xe9t.arc"},
     {{"\xe9T.KOB", one_member}},
     banner_head + "\x1b[5;27HProcessing archive \xe9T.KOB" + to_row_7 + list_one,
     {{"\xe9T.KOB", one_member}},
     0},
    {"backup_name",
     {"d", "my.arc"},
     {{"MY.KOB", one_member + "stray\r\n"}, {"my.bak", "other"}},
     banner_head + "\x1b[5;27HProcessing archive MY.KOB" + to_row_7 +
         "Deleting member(s)\r\n\r\n**not hdr**-->stray\r\n",
     {{"MY.KOB", one_member}, {"MY.BAK", one_member + "stray\r\n"}, {"my.bak", "other"}},
     0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Names, EntryTest, testing::ValuesIn(name_cases), kob_test::case_name);

// The archive line starts at column (61 - length) / 2, never left of column 1,
// and an archive name of any length is used whole.
struct BannerCase {
  std::string name;
  // Length without ".KOB", so the name shown is four characters longer; 0 gives an archive called
  // just .KOB.
  std::size_t stem_length;
  // Text, because it is spliced into the escape sequence. A name of 31 gives (61 - 31) / 2 = 15
  // and one of 57 gives 2; from 58 on the division gives 1 or less, and column 1 is expected.
  std::string column;
};

// GoogleTest prints a parameter with this operator when a test fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& stream, const BannerCase& c) { return stream << c.name; }

// GoogleTest builds the test names from this, so a row's name must be unique in the table and hold
// nothing but letters, digits and underscores.
std::string name_of_banner_case(const testing::TestParamInfo<BannerCase>& param) {
  return param.param.name;
}

// A fixture of its own, because TestWithParam is tied to one parameter type and these rows are not
// of type Case.
class BannerTest : public testing::TestWithParam<BannerCase> {};

TEST_P(BannerTest, ArchiveLineColumn) {
  const BannerCase& c = GetParam();
  test_support::ScratchDirectory dir;
  std::string stem(c.stem_length, 'B');
  // The file on disk has the upper-case name, while the argument below is lower case with another
  // extension, so the run also goes through the cutting and upper-casing. The longest name, 204
  // characters, still fits a Linux file name.
  test_support::write_file(dir / (stem + ".KOB"), one_member);
  auto result = kob_test::run_kob(dir.path(), {"l", std::string(c.stem_length, 'b') + ".x"});
  // The whole screen is compared, so a column off by one or a shortened name fails, and list_one
  // at the end shows that the file was really opened.
  EXPECT_EQ(result.out, banner_head + "\x1b[5;" + c.column + "HProcessing archive " + stem +
                            ".KOB" + to_row_7 + list_one);
  EXPECT_EQ(result.status, 0);
}

// clang-format off
const BannerCase banner_cases[] = {
    {"name_of_4", 0, "28"},   {"name_of_7", 3, "27"},   {"name_of_8", 4, "26"},
    {"name_of_31", 27, "15"}, {"name_of_57", 53, "2"},  {"name_of_58", 54, "1"},
    {"name_of_60", 56, "1"},  {"name_of_61", 57, "1"},  {"name_of_62", 58, "1"},
    {"name_of_204", 200, "1"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Columns, BannerTest, testing::ValuesIn(banner_cases), name_of_banner_case);

}  // namespace
