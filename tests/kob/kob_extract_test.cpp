// A and E: which members are written, under which names, with which bytes,
// how a stored name that would leave the current directory, a directory or a
// link to a device at the name are passed over, and how a missing directory
// ends the run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "kob_harness.h"

namespace {

using namespace std::string_literals;

using kob_test::banner_t;
using kob_test::Case;
using kob_test::Tree;

// Each run works in work/ of a scratch directory, so that a file written
// outside the current directory shows in the tree of the scratch directory:
// work/T.KOB holds archive and before names further files there; created
// names the files that the run adds or changes; args are the command and the
// member names (the archive argument "t" goes between them), and out is what
// follows the banner screen.
Case extracting(std::string name, std::vector<std::string> args, const std::string& archive,
                const Tree& before, const std::string& out, int status, const Tree& created) {
  // Places the archive after the command: {"e", "B"} becomes {"e", "t", "B"}, and {"a"} becomes
  // {"a", "t"}. args must hold at least the command, since begin() + 1 on an empty vector is out
  // of range.
  args.insert(args.begin() + 1, "t");
  // A path ending in a slash stands for a directory, here and in the before trees of the rows.
  Tree start = {{"work/", ""}, {"work/T.KOB", archive}};
  // Content of the form "-> target" stands for a link, as in the rows with full and link.
  for (const auto& [path, content] : before) start["work/" + path] = content;
  // Starting from a copy means that the archive and the files named in before are expected back
  // unchanged unless created lists them again.
  Tree end = start;
  // Assignment replaces as well as adds: where before gives a the content "old" and created gives
  // it none, the run must leave an empty file.
  for (const auto& [path, content] : created) end["work/" + path] = content;
  // The last field makes work/ the directory of the run, while the paths in both trees still start
  // at the scratch directory.
  return {std::move(name), std::move(args), start, banner_t + out, end, status, "work"};
}

// Four tables use this fixture: selection, content, failures and unsafe names. Their rows are
// built by extracting, which gives them the same layout in work/.
class ExtractTest : public testing::TestWithParam<Case> {};

// The content rows settle how a header is read. The name ends at the first colon, so
// "a:\notes.txt" writes a file a. Without a colon the rest of the line is the name, so "plain 1
// lines" gives both the file name and a count of one, and "bare", which has no count, makes an
// empty file.
TEST_P(ExtractTest, ConsoleAndFiles) { kob_test::check_case(GetParam()); }

// Title of a, which extracts the members whatever names follow the archive.
const std::string all_title = "eXplode archive\r\n\r\n";
// Title of e. Without names, e selects nothing but still reads through the archive, so stray lines
// are reported.
const std::string named_title = "Extract member(s)\r\n\r\n";
const std::string two_members =
    "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n<KOB>b.txt:\t1 lines\r\ngamma\r\n";
// The console repeats a header without its marker, in archive order; e with "B" prints the second
// of these lines alone.
const std::string extracting_two = "Extracting a.txt:\t2 lines\r\nExtracting b.txt:\t1 lines\r\n";
// The members' lines without their headers, CR LF included. Rows also expect it over older files,
// whose longer content must be gone.
const Tree two_files = {{"a.txt", "alpha\r\nbeta\r\n"}, {"b.txt", "gamma\r\n"}};
// "NOTES" is a prefix of three of the four names when case is ignored; other.txt is the one that
// must be left out.
const std::string notes_archive =
    "<KOB>notes.txt:\t1 lines\r\nn1\r\n<KOB>other.txt:\t1 lines\r\no1\r\n"
    "<KOB>Notes.Doc:\t1 lines\r\nn2\r\n<KOB>NOTESOLD.TXT:\t1 lines\r\nn3\r\n";
// With its line feed this is 601 characters, in chunks of 255, 255 and 91, so the header in the
// row counts 3 lines. The chunks must be written back as one line.
const std::string line_600(600, 'c');

// clang-format off
const Case selection_cases[] = {
    extracting("all", {"a"}, two_members, {}, all_title + extracting_two, 0, two_files),
    extracting("all_ignores_names", {"a", "b.txt"}, two_members, {}, all_title + extracting_two, 0, two_files),
    extracting("named_without_names", {"e"}, "junk\r\n" + two_members, {}, named_title + "**not hdr**-->junk\r\n", 0, {}),
    extracting("named_selects_nothing", {"e", "zzz"}, two_members, {}, named_title, 0, {}),
    extracting("named_one", {"e", "B"}, two_members, {}, named_title + "Extracting b.txt:\t1 lines\r\n", 0,
     {{"b.txt", "gamma\r\n"}}),
    extracting("prefix_any_case", {"e", "NOTES"}, notes_archive, {},
     named_title + "Extracting notes.txt:\t1 lines\r\nExtracting Notes.Doc:\t1 lines\r\n"
                   "Extracting NOTESOLD.TXT:\t1 lines\r\n",
     0, {{"notes.txt", "n1\r\n"}, {"Notes.Doc", "n2\r\n"}, {"NOTESOLD.TXT", "n3\r\n"}}),
    extracting("stray_lines_not_extracted", {"a"}, "junk\r\n<KOB>a:\t1 lines\r\nx\r\ny\r\n", {},
     all_title + "**not hdr**-->junk\r\nExtracting a:\t1 lines\r\n**not hdr**-->y\r\n", 0, {{"a", "x\r\n"}}),
    extracting("archive_empty", {"a"}, "", {}, all_title, 0, {}),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Selection, ExtractTest, testing::ValuesIn(selection_cases),
                         kob_test::case_name);

// clang-format off
const Case content_cases[] = {
    extracting("overwrites_existing_file", {"a"}, two_members, {{"a.txt", "an older and longer text\r\n"}},
     all_title + extracting_two, 0, two_files),
    extracting("overwrites_empty_file", {"a"}, two_members, {{"b.txt", ""}}, all_title + extracting_two, 0, two_files),
    extracting("same_name_twice_later_wins", {"a"}, "<KOB>a:\t2 lines\r\none\r\ntwo\r\n<KOB>a:\t1 lines\r\nthree\r\n", {},
     all_title + "Extracting a:\t2 lines\r\nExtracting a:\t1 lines\r\n", 0, {{"a", "three\r\n"}}),
    extracting("bare_line_feeds_become_crlf", {"a"}, "<KOB>a:\t2 lines\nx\ny\n", {}, all_title + "Extracting a:\t2 lines\r\n", 0,
     {{"a", "x\r\ny\r\n"}}),
    extracting("nul_bytes_and_lone_cr_kept", {"a"}, "<KOB>n.bin:\t3 lines\r\na\0b\r\n\0\r\nc\rd\r\n"s, {},
     all_title + "Extracting n.bin:\t3 lines\r\n", 0, {{"n.bin", "a\0b\r\n\0\r\nc\rd\r\n"s}}),
    extracting("long_line_joined", {"a"}, "<KOB>a:\t3 lines\r\n" + line_600 + "\r\n", {}, all_title + "Extracting a:\t3 lines\r\n", 0,
     {{"a", line_600 + "\r\n"}}),
    extracting("last_line_without_line_end", {"a"}, "<KOB>a:\t2 lines\r\nx\r\nend", {}, all_title + "Extracting a:\t2 lines\r\n", 0,
     {{"a", "x\r\nend"}}),
    extracting("zero_chunks_makes_empty_file", {"a"}, "<KOB>a:\t0 lines\r\n", {{"a", "old"}}, all_title + "Extracting a:\t0 lines\r\n", 0,
     {{"a", ""}}),
    extracting("name_cut_at_drive_colon", {"a"}, "<KOB>a:\\notes.txt:\t1 lines\r\nx\r\n", {},
     all_title + "Extracting a:\\notes.txt:\t1 lines\r\n", 0, {{"a", "x\r\n"}}),
    extracting("header_without_colon", {"a"}, "<KOB>plain 1 lines\r\nx\r\n<KOB>bare\r\n", {},
     all_title + "Extracting plain 1 lines\r\nExtracting bare\r\n", 0, {{"plain 1 lines", "x\r\n"}, {"bare", ""}}),
    extracting("high_bytes_in_name", {"e", "\xe9"}, "<KOB>\xe9t\xe9:\t1 lines\r\nx\r\n", {}, named_title + "Extracting \xe9t\xe9:\t1 lines\r\n", 0,
     {{"\xe9t\xe9", "x\r\n"}}),
    extracting("directory_part", {"a"}, "<KOB>sub/in.txt:\t1 lines\r\nx\r\n<KOB>./dot.txt:\t1 lines\r\ny\r\n", {{"sub/", ""}},
     all_title + "Extracting sub/in.txt:\t1 lines\r\nExtracting ./dot.txt:\t1 lines\r\n", 0,
     {{"sub/in.txt", "x\r\n"}, {"dot.txt", "y\r\n"}}),
    extracting("dots_inside_names_are_safe", {"a"}, "<KOB>x..y:\t1 lines\r\nx\r\n<KOB>...:\t0 lines\r\n", {},
     all_title + "Extracting x..y:\t1 lines\r\nExtracting ...:\t0 lines\r\n", 0, {{"x..y", "x\r\n"}, {"...", ""}}),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Content, ExtractTest, testing::ValuesIn(content_cases),
                         kob_test::case_name);

// Ends the run: later members are not extracted, and no line end follows. It comes with the first
// chunk, not with opening the file: nodir/b fails when it has one line, while with 0 lines it
// passes and the run goes on to c with status 0.
const std::string output_failure = "ERROR: Output failure in copying data.";

// Unlike output_failure, this passes over a single member. It is printed in place of "Extracting
// ", followed by the header; the member's lines are skipped and the run goes on, but the final
// status is still 255.
const std::string not_regular = "ERROR: Member name is not a regular file, not extracted: ";
// Expected for a link whose target lies outside the directory: full points to /dev/full, a Linux
// device on which writes fail for lack of space. This message instead of output_failure shows that
// the run did not get as far as writing through the link.
const std::string leaves_tree =
    "ERROR: Member name leads out of the current directory, not extracted: ";

// clang-format off
const Case failure_cases[] = {
    extracting("missing_directory", {"a"}, "<KOB>a:\t1 lines\r\nx\r\n<KOB>nodir/b:\t1 lines\r\ny\r\n<KOB>c:\t1 lines\r\nz\r\n", {},
     all_title + "Extracting a:\t1 lines\r\nExtracting nodir/b:\t1 lines\r\n" + output_failure, 255, {{"a", "x\r\n"}}),
    extracting("missing_directory_zero_chunks_passes", {"a"}, "<KOB>nodir/b:\t0 lines\r\n<KOB>c:\t1 lines\r\nz\r\n", {},
     all_title + "Extracting nodir/b:\t0 lines\r\nExtracting c:\t1 lines\r\n", 0, {{"c", "z\r\n"}}),
    // Only a regular file is written: a directory at the name, or a link
    // out of the tree (to a device), is passed over and the others extracted.
    extracting("name_is_a_directory", {"a"}, "<KOB>sub:\t1 lines\r\nx\r\n<KOB>c:\t1 lines\r\nz\r\n", {{"sub/", ""}},
     all_title + not_regular + "sub:\t1 lines\r\nExtracting c:\t1 lines\r\n", 255, {{"c", "z\r\n"}}),
    extracting("link_to_full_device", {"a"}, "<KOB>a:\t1 lines\r\nx\r\n<KOB>full:\t1 lines\r\ny\r\n<KOB>c:\t0 lines\r\n",
     {{"full", "-> /dev/full"}},
     all_title + "Extracting a:\t1 lines\r\n" + leaves_tree + "full:\t1 lines\r\nExtracting c:\t0 lines\r\n", 255,
     {{"a", "x\r\n"}, {"c", ""}}),
    extracting("truncated_member_keeps_chunks", {"a"}, "<KOB>a:\t3 lines\r\nx\r\ny\r\n", {},
     all_title + "Extracting a:\t3 lines\r\nERROR: Premature EOF while copying data.", 255, {{"a", "x\r\ny\r\n"}}),
    extracting("byte_26_inside_member", {"a"}, "<KOB>a:\t2 lines\r\nx\r\n\x1ay\r\n", {},
     all_title + "Extracting a:\t2 lines\r\nERROR: Premature EOF while copying data.", 255, {{"a", "x\r\n"}}),
    extracting("truncated_skipped_member", {"e", "a"}, "<KOB>a:\t1 lines\r\nx\r\n<KOB>b:\t2 lines\r\ny\r\n", {},
     named_title + "Extracting a:\t1 lines\r\nERROR: Premature EOF while skipping data.", 255, {{"a", "x\r\n"}}),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Failures, ExtractTest, testing::ValuesIn(failure_cases),
                         kob_test::case_name);

// A stored name that is absolute or holds a ".." component (split on '/' and
// '\') is never written; the other members are, and the status is 255.
const std::string unsafe = "ERROR: Unsafe member name, not extracted: ";

// clang-format off
const Case unsafe_cases[] = {
    extracting("parent", {"a"}, "<KOB>../evil:\t1 lines\r\nx\r\n<KOB>good:\t1 lines\r\ng\r\n", {},
     all_title + unsafe + "../evil:\t1 lines\r\nExtracting good:\t1 lines\r\n", 255, {{"good", "g\r\n"}}),
    extracting("parent_inside_path", {"a"}, "<KOB>sub/../../evil:\t1 lines\r\nx\r\n<KOB>good:\t0 lines\r\n", {{"sub/", ""}},
     all_title + unsafe + "sub/../../evil:\t1 lines\r\nExtracting good:\t0 lines\r\n", 255, {{"good", ""}}),
    extracting("parent_harmless_still_refused", {"a"}, "<KOB>sub/../x:\t1 lines\r\nx\r\n", {{"sub/", ""}},
     all_title + unsafe + "sub/../x:\t1 lines\r\n", 255, {}),
    extracting("parent_with_backslash", {"a"}, "<KOB>..\\evil:\t1 lines\r\nx\r\n<KOB>sub\\..\\y:\t0 lines\r\n", {},
     all_title + unsafe + "..\\evil:\t1 lines\r\n" + unsafe + "sub\\..\\y:\t0 lines\r\n", 255, {}),
    extracting("parent_alone", {"a"}, "<KOB>..:\t1 lines\r\nx\r\n<KOB>..\r\n", {},
     all_title + unsafe + "..:\t1 lines\r\n" + unsafe + "..\r\n", 255, {}),
    extracting("absolute", {"a"}, "<KOB>/dev/full:\t1 lines\r\nx\r\n<KOB>/tmp:\t0 lines\r\n<KOB>good:\t1 lines\r\ng\r\n", {},
     all_title + unsafe + "/dev/full:\t1 lines\r\n" + unsafe + "/tmp:\t0 lines\r\nExtracting good:\t1 lines\r\n", 255,
     {{"good", "g\r\n"}}),
    extracting("unsafe_and_named", {"e", "../"}, "<KOB>../evil:\t1 lines\r\nx\r\n<KOB>good:\t1 lines\r\ng\r\n", {},
     named_title + unsafe + "../evil:\t1 lines\r\n", 255, {}),
    extracting("error_exit_after_unsafe", {"a"}, "<KOB>../evil:\t1 lines\r\nx\r\n<KOB>a:\t2 lines\r\ny\r\n", {},
     all_title + unsafe + "../evil:\t1 lines\r\nExtracting a:\t2 lines\r\nERROR: Premature EOF while copying data.", 255,
     {{"a", "y\r\n"}}),
    extracting("truncated_unsafe_member", {"a"}, "<KOB>../evil:\t2 lines\r\nx\r\n", {},
     all_title + unsafe + "../evil:\t2 lines\r\nERROR: Premature EOF while skipping data.", 255, {}),
    // The archive being read is never emptied by one of its members.
    extracting("member_names_the_archive", {"a"}, "<KOB>T.KOB:\t1 lines\r\nx\r\n<KOB>link:\t0 lines\r\n<KOB>t.kob:\t1 lines\r\ny\r\n",
     {{"link", "-> T.KOB"}},
     all_title + "ERROR: Member would overwrite the archive, not extracted: T.KOB:\t1 lines\r\n"
                 "ERROR: Member would overwrite the archive, not extracted: link:\t0 lines\r\n"
                 "Extracting t.kob:\t1 lines\r\n",
     255, {{"t.kob", "y\r\n"}}),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(UnsafeNames, ExtractTest, testing::ValuesIn(unsafe_cases),
                         kob_test::case_name);

// A read-only file is never emptied: its member fails at the first chunk.
TEST(ExtractReadOnly, FileKeptAndRunFails) {
  // Stands outside the tables because their rows give names and contents but no file modes. It
  // runs directly in the scratch directory, without work/.
  test_support::ScratchDirectory dir;
  test_support::write_file(dir / "T.KOB", "<KOB>ro:\t1 lines\r\nnew\r\n");
  test_support::write_file(dir / "ro", "old\r\n");
  // Octal 0444 leaves reading and takes away writing; the system does not hold root to such bits.
  // ASSERT stops the test if the mode cannot be set, as the extraction would then be an ordinary
  // overwrite.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
  auto result = kob_test::run_kob(dir.path(), {"a", "t"});
  // The member is announced before its first chunk is written, so the Extracting line stands in
  // front of the error.
  EXPECT_EQ(result.out, banner_t + all_title + "Extracting ro:\t1 lines\r\n" + output_failure);
  EXPECT_EQ(result.status, 255);
  // Mode 0444 still lets the test read the file back. Equal bytes rule out both an emptied and a
  // partly written file.
  EXPECT_EQ(test_support::read_file(dir / "ro"), "old\r\n");
}

}  // namespace
