// The archive scan as L and V see it: member header recognition, line counts,
// line chunks, stray lines, premature ends, and the exact console output of
// listing and viewing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kob_harness.h"
#include "test_texts.h"

namespace {

using namespace std::string_literals;

using kob_test::banner_t;
using kob_test::Case;
using test_support::repeat;

// A run of L or V on T.KOB holding archive, which the run leaves as the only
// file: args are the command and the member names (the archive argument "t"
// goes between them), out is what follows the banner screen.
Case reading(std::string name, std::vector<std::string> args, const std::string& archive,
             const std::string& out, int status) {
  // The archive argument goes right behind the command letter: {"v", "a"} becomes {"v", "t", "a"},
  // and {"l"} becomes {"l", "t"}. args must hold at least the command, since begin() + 1 is not a
  // valid position in an empty vector.
  args.insert(args.begin() + 1, "t");
  // The same archive text is given as the tree before and the tree after the run, so a case also
  // fails if the run rewrites T.KOB or leaves another file beside it.
  return {std::move(name), std::move(args),      {{"T.KOB", archive}},
          banner_t + out,  {{"T.KOB", archive}}, status};
}

// One fixture serves the three tables List, Chunks and View. Their instantiation prefixes keep
// cases apart that share a name, such as stray_lines and bare_line_feeds, which occur under both
// List and View.
class ScanTest : public testing::TestWithParam<Case> {};

// Reading never changes the directory: the archive is the only file before and after.
TEST_P(ScanTest, ConsoleOutput) { kob_test::check_case(GetParam()); }

// L prints this heading even for an empty archive, while V has none, so the view cases expect
// their output directly behind the banner. Strings in this file are initialised in order of
// definition, so those that a case table uses must stay above it.
const std::string title = "List contents\r\n\r\n";
const std::string two_members =
    "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n<KOB>b.txt:\t1 lines\r\ngamma\r\n";
// A listed header is the stored line without its five bytes <KOB>. The same listing is expected
// for the archive with bare line feeds, because the console output ends its lines in CR LF either
// way.
const std::string list_two = title + "a.txt:\t2 lines\r\nb.txt:\t1 lines\r\n";

// clang-format off
const Case list_cases[] = {
    reading("two_members", {"l"}, two_members, list_two, 0),
    reading("empty_archive", {"l"}, "", title, 0),
    reading("bare_line_feeds", {"l"}, "<KOB>a.txt:\t2 lines\nalpha\nbeta\n<KOB>b.txt:\t1 lines\ngamma\n", list_two, 0),
    reading("lower_case_marker", {"l"}, "<kob>a.txt:\t1 lines\r\nx\r\n<KoB>b:\t0 lines\r\n",
     title + "a.txt:\t1 lines\r\nb:\t0 lines\r\n", 0),
    reading("marker_inside_member_is_text", {"l"}, "<KOB>a:\t2 lines\r\n<KOB>fake:\t0 lines\r\nz\r\n<KOB>b:\t0 lines\r\n",
     title + "a:\t2 lines\r\nb:\t0 lines\r\n", 0),
    reading("member_names_ignored", {"l", "zzz"}, two_members, list_two, 0),
    reading("stray_lines", {"l"}, "junk\r\n<KOB>a:\t1 lines\r\nx\r\nmore junk\r\n<KO\r\n",
     title + "**not hdr**-->junk\r\na:\t1 lines\r\n**not hdr**-->more junk\r\n**not hdr**--><KO\r\n", 0),
    reading("stray_line_without_line_end", {"l"}, "<KOB>a:\t0 lines\r\ntail", title + "a:\t0 lines\r\n**not hdr**-->tail", 0),
    reading("header_without_line_end", {"l"}, "<KOB>a:\t0 lines", title + "a:\t0 lines", 0),
    reading("count_too_small_leaves_stray", {"l"}, "<KOB>a:\t1 lines\r\nx\r\ny\r\n", title + "a:\t1 lines\r\n**not hdr**-->y\r\n", 0),
    reading("byte_26_ends_archive", {"l"}, "<KOB>a:\t1 lines\r\nx\r\n\x1a<KOB>b:\t0 lines\r\n", title + "a:\t1 lines\r\n", 0),
    reading("lone_cr_stays", {"l"}, "<KOB>a:\t1 lines\r\nx\ry\r\n\r", title + "a:\t1 lines\r\n**not hdr**-->\r", 0),
    reading("high_bytes_in_name", {"l"}, "<KOB>\xe9t\xe9.txt:\t1 lines\r\nx\r\n", title + "\xe9t\xe9.txt:\t1 lines\r\n", 0),
    // The count is read behind the first blank, so a name with a blank counts 0.
    reading("blank_in_name", {"l"}, "<KOB>my notes:\t1 lines\r\nx\r\n", title + "my notes:\t1 lines\r\n**not hdr**-->x\r\n", 0),
    reading("no_digits", {"l"}, "<KOB>a:\tmany lines\r\nx\r\n", title + "a:\tmany lines\r\n**not hdr**-->x\r\n", 0),
    reading("no_count_at_all", {"l"}, "<KOB>a\r\nx\r\n", title + "a\r\n**not hdr**-->x\r\n", 0),
    reading("plus_sign_and_blanks", {"l"}, "<KOB>a: \t +2 lines\r\nx\r\ny\r\n", title + "a: \t +2 lines\r\n", 0),
    reading("count_modulo_65536", {"l"}, "<KOB>a:\t65537 lines\r\nx\r\ny\r\n", title + "a:\t65537 lines\r\n**not hdr**-->y\r\n", 0),
    reading("count_wraps_at_32_bits", {"l"}, "<KOB>a:\t4294967297 lines\r\nx\r\ny\r\n",
     title + "a:\t4294967297 lines\r\n**not hdr**-->y\r\n", 0),
    reading("count_minus_65535", {"l"}, "<KOB>a:\t-65535 lines\r\nx\r\ny\r\n", title + "a:\t-65535 lines\r\n**not hdr**-->y\r\n", 0),
    reading("count_minus_1", {"l"}, "<KOB>a:\t-1 lines\r\n" + repeat("x\r\n", 65535) + "<KOB>b:\t0 lines\r\n",
     title + "a:\t-1 lines\r\nb:\t0 lines\r\n", 0),
    reading("count_minus_1_one_short", {"l"}, "<KOB>a:\t-1 lines\r\n" + repeat("x\r\n", 65534),
     title + "a:\t-1 lines\r\nERROR: Premature EOF while skipping data.", 255),
    reading("count_32768", {"l"}, "<KOB>a:\t32768 lines\r\n" + repeat("x\r\n", 32768) + "<KOB>b:\t0 lines\r\n",
     title + "a:\t32768 lines\r\nb:\t0 lines\r\n", 0),
    reading("truncated_member", {"l"}, "<KOB>a:\t3 lines\r\nx\r\ny\r\n",
     title + "a:\t3 lines\r\nERROR: Premature EOF while skipping data.", 255),
    reading("byte_26_inside_member", {"l"}, "<KOB>a:\t2 lines\r\nx\r\n\x1ay\r\n",
     title + "a:\t2 lines\r\nERROR: Premature EOF while skipping data.", 255),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(List, ScanTest, testing::ValuesIn(list_cases), kob_test::case_name);

// Line chunks: a line of n characters and its LF is ceil((n + 1) / 255)
// chunks, so a count one short leaves the last piece as a stray line.
const std::string line_254(254, 'a');
// The shortest line that needs two chunks: 255 characters fill the first, and the line end alone
// makes the second. With a count of 1 that second chunk shows up as an empty stray line; without a
// line end in the archive there is no second chunk.
const std::string line_255(255, 'b');
// Splits as 255 + 255 + 90 characters, the line end going with the last 90. A count of 2 therefore
// leaves exactly 90 characters and the line end as a stray line.
const std::string line_600(600, 'c');

// clang-format off
const Case chunk_cases[] = {
    reading("line_of_254_is_one_chunk", {"l"}, "<KOB>a:\t1 lines\r\n" + line_254 + "\r\n<KOB>b:\t0 lines\r\n",
     title + "a:\t1 lines\r\nb:\t0 lines\r\n", 0),
    reading("line_of_255_is_two_chunks", {"l"}, "<KOB>a:\t2 lines\r\n" + line_255 + "\r\n<KOB>b:\t0 lines\r\n",
     title + "a:\t2 lines\r\nb:\t0 lines\r\n", 0),
    reading("line_of_255_second_chunk_is_line_end", {"l"}, "<KOB>a:\t1 lines\r\n" + line_255 + "\r\n",
     title + "a:\t1 lines\r\n**not hdr**-->\r\n", 0),
    reading("line_of_600_is_three_chunks", {"l"}, "<KOB>a:\t3 lines\r\n" + line_600 + "\r\n<KOB>b:\t0 lines\r\n",
     title + "a:\t3 lines\r\nb:\t0 lines\r\n", 0),
    reading("line_of_600_third_chunk_is_90_and_line_end", {"l"}, "<KOB>a:\t2 lines\r\n" + line_600 + "\r\n",
     title + "a:\t2 lines\r\n**not hdr**-->" + std::string(90, 'c') + "\r\n", 0),
    reading("last_line_of_255_without_line_end", {"l"}, "<KOB>a:\t1 lines\r\n" + line_255,
     title + "a:\t1 lines\r\n", 0),
    reading("stray_line_of_300_is_two_strays", {"l"}, std::string(300, 'd') + "\r\n",
     title + "**not hdr**-->" + std::string(255, 'd') + "**not hdr**-->" + std::string(45, 'd') + "\r\n", 0),
    reading("viewed_long_line_joins_again", {"v", "a"}, "<KOB>a:\t3 lines\r\n" + line_600 + "\r\n",
     "a:\t3 lines\r\n=======\r\n" + line_600 + "\r\n==EOM==\r\n\r\n", 0),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Chunks, ScanTest, testing::ValuesIn(chunk_cases), kob_test::case_name);

// Notes.Doc has mixed case for the tests of letter case and a count of 0 for a member without
// text. Its header is split over two adjacent literals, which the compiler joins into "0 lines".
const std::string three_members =
    "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n<KOB>b.txt:\t1 lines\r\ngamma\r\n<KOB>Notes.Doc:\t0 "
    "lines\r\n";
// What V writes for one selected member: the header without its marker, a rule, the text, the end
// mark and an empty line. The view cases join these blocks in archive order, whatever the order of
// the names in the arguments.
const std::string show_a = "a.txt:\t2 lines\r\n=======\r\nalpha\r\nbeta\r\n==EOM==\r\n\r\n";
const std::string show_b = "b.txt:\t1 lines\r\n=======\r\ngamma\r\n==EOM==\r\n\r\n";
// With a count of 0 the end mark follows the rule at once; the member is still framed like any
// other.
const std::string show_notes = "Notes.Doc:\t0 lines\r\n=======\r\n==EOM==\r\n\r\n";

// The command must be the first element, because reading() inserts the archive argument directly
// behind it.
std::vector<std::string> many_names() {
  std::vector<std::string> args = {"v"};
  // None of these names selects a member: "nothing0" and "Notes.Doc" agree without regard to case
  // only in their first three letters.
  for (int k = 0; k < 40; ++k) args.push_back("nothing" + std::to_string(k));
  // The only name that matches comes last, behind 40 others, so b.txt is shown only if the whole
  // list of names is taken into account.
  args.push_back("b.txt");
  return args;
}

// clang-format off
const Case view_cases[] = {
    reading("one_member", {"v", "a"}, three_members, show_a, 0),
    reading("archive_order", {"v", "b", "a"}, three_members, show_a + show_b, 0),
    reading("each_member_once", {"v", "a", "a.txt", "A.TXT"}, three_members, show_a, 0),
    reading("any_letter_case", {"v", "NOTES.doc"}, three_members, show_notes, 0),
    reading("empty_name_selects_all", {"v", ""}, three_members, show_a + show_b + show_notes, 0),
    reading("prefix_selects_several", {"v", "b", "N", "x"}, three_members, show_b + show_notes, 0),
    reading("name_with_colon", {"v", "a.txt:"}, three_members, show_a, 0),
    reading("name_longer_than_stored", {"v", "a.txt.bak", "a.txt:\t3"}, three_members, "", 0),
    reading("nothing_selected", {"v", "zzz"}, three_members, "", 0),
    reading("no_names", {"v"}, three_members, "", 0),
    reading("no_names_still_reads_members", {"v"}, "<KOB>a:\t3 lines\r\nx\r\n",
     "ERROR: Premature EOF while skipping data.", 255),
    reading("many_names", many_names(), three_members, show_b, 0),
    reading("stray_lines", {"v", "b"}, "junk\r\n" + three_members + "tail\n",
     "**not hdr**-->junk\r\n" + show_b + "**not hdr**-->tail\r\n", 0),
    reading("marker_line_is_text", {"v", "a"}, "<KOB>a:\t1 lines\r\n<kob>b:\t0 lines\r\n",
     "a:\t1 lines\r\n=======\r\n<kob>b:\t0 lines\r\n==EOM==\r\n\r\n", 0),
    reading("no_final_line_end", {"v", "a"}, "<KOB>a:\t2 lines\r\nx\r\nlast",
     "a:\t2 lines\r\n=======\r\nx\r\nlast==EOM==\r\n\r\n", 0),
    reading("bare_line_feeds", {"v", "a"}, "<KOB>a:\t2 lines\nx\ny\n",
     "a:\t2 lines\r\n=======\r\nx\r\ny\r\n==EOM==\r\n\r\n", 0),
    reading("lone_cr_and_nul_shown", {"v", "a"}, "<KOB>a:\t2 lines\r\nx\ry\r\nn\0l\0\r\n"s,
     "a:\t2 lines\r\n=======\r\nx\ry\r\nn\0l\0\r\n==EOM==\r\n\r\n"s, 0),
    reading("truncated_shown_member", {"v", "a"}, "<KOB>a:\t3 lines\r\nx\r\ny\r\n",
     "a:\t3 lines\r\n=======\r\nx\r\ny\r\nERROR: Premature EOF.", 255),
    reading("truncated_skipped_member", {"v", "a"}, "<KOB>a:\t0 lines\r\n<KOB>b:\t2 lines\r\ny\r\n",
     "a:\t0 lines\r\n=======\r\n==EOM==\r\n\r\nERROR: Premature EOF while skipping data.", 255),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(View, ScanTest, testing::ValuesIn(view_cases), kob_test::case_name);

// A missing archive reads as empty; one that exists but cannot be opened (a
// directory) ends every reading command with an error, creating nothing.
TEST(ScanMissingArchive, ReadsAsEmptyAnUnopenableOneIsAnError) {
  // Each command is paired with the heading it prints before it opens the archive, so the heading
  // is expected in front of the error message too.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"l", "List contents\r\n\r\n"},
      {"v", ""},
      {"a", "eXplode archive\r\n\r\n"},
      {"e", "Extract member(s)\r\n\r\n"}};
  // The first pass has no T.KOB at all, the second has a directory of that name.
  for (bool directory : {false, true}) {
    test_support::ScratchDirectory dir;
    // A directory cannot be read as a file by any user, root included, whereas clearing the
    // permission bits of a file would not stop root.
    if (directory) std::filesystem::create_directory(dir / "T.KOB");
    for (const auto& [letter, out] : commands) {
      // The four commands of a pass share one directory, so a file left behind by one of them
      // would also show in the checks of the next. The name "a" selects nothing here, as there are
      // no members.
      auto result = kob_test::run_kob(dir.path(), {letter, "t", "a"});
      // No line end follows the error message; the comparison is exact and would fail on one.
      EXPECT_EQ(result.out,
                banner_t + out +
                    (directory ? "ERROR: Cannot open archive file T.KOB: Is a directory" : ""))
          << letter << directory;
      // The flag prints as 0 or 1, so a failure labelled "v1" means command v with the directory
      // in place.
      EXPECT_EQ(result.status, directory ? 255 : 0) << letter << directory;
      EXPECT_EQ(test_support::list_directory(dir.path()),
                directory ? std::vector<std::string>{"T.KOB"} : std::vector<std::string>{})
          << letter << directory;
    }
  }
}

// A read error is not taken for the end of the archive.
TEST(ScanReadError, EndsWithError) {
  test_support::ScratchDirectory dir;
  // Reading a process's memory at offset 0 fails with EIO.
  std::filesystem::create_symlink("/proc/self/mem", dir / "T.KOB");
  // The link /proc/self is resolved by the process that opens it, so KOB reads its own memory. The
  // open succeeds and the first read fails, which is a different path from the archive that cannot
  // be opened.
  auto result = kob_test::run_kob(dir.path(), {"l", "t"});
  // If the failed read counted as the end of the archive, the output would stop after the heading
  // and the status would be 0, just as for an empty archive.
  EXPECT_EQ(result.out,
            banner_t + title + "ERROR: Input failure in reading archive T.KOB: Input/output error");
  EXPECT_EQ(result.status, 255);
}

// The console is part of the product of L: a failed write to it is a failure.
TEST(ConsoleFailure, FullDeviceGivesFailureStatus) {
  test_support::ScratchDirectory dir;
  // The same archive lists with status 0 in the case two_members, so a failure status below can be
  // put down to the console.
  test_support::write_file(dir / "T.KOB", two_members);
  // A shell is needed for the redirection to /dev/full, where writes fail with ENOSPC. KOB_PROGRAM
  // is a string literal joined to its neighbours, and the single quotes keep paths with blanks
  // whole, though not a path that holds a single quote itself.
  std::string command = "cd '" + dir.path().string() + "' && '" KOB_PROGRAM "' l t >/dev/full";
  int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. WEXITSTATUS means something only after a
  // normal exit, so the test stops here if the shell was killed or could not be started.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
