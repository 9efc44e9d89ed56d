// KOB d and u rewrite an archive exactly: what the console shows, every file
// left in the directory byte for byte, and the exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kob_harness.h"
#include "program_runner.h"
#include "test_texts.h"

namespace {

using namespace std::string_literals;
using kob_test::Tree;
using test_support::repeat;

using kob_test::banner;
using kob_test::banner_arc;
using kob_test::Case;

const std::string& d_title = kob_test::delete_title;
const std::string& u_title = kob_test::update_title;
const std::string& creating = kob_test::creating_archive;
// A well-formed member: marker, name, colon, tab and line count in the header, then exactly that
// many lines. Count and text must be changed together.
const std::string a2 = "<KOB>a.txt:\t2 lines\r\nalpha\r\nbeta\r\n";
const std::string b1 = "<KOB>b.txt:\t1 lines\r\nx\r\n";
// The header promises three lines and two follow, so reading the member runs into the end of the
// archive. Rows use it to stop a run while copying and while skipping.
const std::string truncated_a = "<KOB>a.txt:\t3 lines\r\nalpha\r\nbeta\r\n";
// The 255 are 5 for the marker, 240 for the name, 9 for the colon, tab and "1 lines", and 1 for
// the line feed.
const std::string long_name(240, 'n');      // header of exactly 255 characters: one chunk
// With 241 the same sum gives 256. The name still fits the 255-byte limit of common Linux file
// systems, so the test can create the file and the refusal comes from the program.
const std::string too_long_name(241, 'n');  // one more: the header would split

// clang-format off
std::vector<Case> update_cases() {
  // A row gives the test name, arguments, files before, console output, files after and, where the
  // run fails, status 255. A finished rewrite leaves a former archive as ARC.BAK, in place of an
  // older backup, and no KOB.TMP. A run that stops midway leaves ARC.KOB and ARC.BAK as they were
  // and keeps in KOB.TMP what was written so far. Literals with \0 inside need the s suffix, or
  // the string would end at the first zero byte.
  return {
      {"u_creates_archive",
       {"u", "arc", "a.txt", "b.txt"},
       {{"a.txt", "alpha\r\nbeta\r\n"}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + creating + "  Adding a.txt\t2 lines\r\n  Adding b.txt\t1 lines\r\n",
       {{"a.txt", "alpha\r\nbeta\r\n"}, {"b.txt", "x\r\n"}, {"ARC.KOB", a2 + b1}}},
      {"u_backup_without_archive_refused_before_the_temporary_file",
       {"update", "arc", "b.txt"},
       {{"ARC.BAK", "old backup\r\n"}, {"KOB.TMP", "left\r\n"}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "ERROR: Archive file ARC.KOB does not exist, but backup file ARC.BAK does: rename the backup file to the archive name, or remove it.",
       {{"ARC.BAK", "old backup\r\n"}, {"KOB.TMP", "left\r\n"}, {"b.txt", "x\r\n"}},
       255},
      {"u_adds_at_the_end",
       {"U", "arc.kob", "b.txt"},
       {{"ARC.KOB", a2}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "  Adding b.txt\t1 lines\r\n",
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", a2}, {"b.txt", "x\r\n"}}},
      {"u_replaced_member_moves_to_the_end",
       {"u", "arc", "a.txt"},
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", "older\r\n"}, {"a.txt", "new\r\n"}},
       banner_arc + u_title + "Deleting a.txt:\t2 lines\r\n  Adding a.txt\t1 lines\r\n",
       {{"ARC.KOB", b1 + "<KOB>a.txt:\t1 lines\r\nnew\r\n"}, {"ARC.BAK", a2 + b1}, {"a.txt", "new\r\n"}}},
      {"u_same_file_twice_stores_two_members",
       {"u", "arc", "b.txt", "b.txt"},
       {{"b.txt", "x\r\n"}},
       banner_arc + u_title + creating + "  Adding b.txt\t1 lines\r\n  Adding b.txt\t1 lines\r\n",
       {{"ARC.KOB", b1 + b1}, {"b.txt", "x\r\n"}}},
      {"u_once_replaces_both_copies",
       {"u", "arc", "b.txt"},
       {{"ARC.KOB", b1 + b1}, {"b.txt", "y\r\n"}},
       banner_arc + u_title + "Deleting b.txt:\t1 lines\r\nDeleting b.txt:\t1 lines\r\n  Adding b.txt\t1 lines\r\n",
       {{"ARC.KOB", "<KOB>b.txt:\t1 lines\r\ny\r\n"}, {"ARC.BAK", b1 + b1}, {"b.txt", "y\r\n"}}},
      {"u_entry_matching_several_members",
       {"u", "arc", "a"},
       {{"ARC.KOB", "<KOB>AB.TXT:\t1 lines\r\nab\r\n" + b1 + "<KOB>a.doc:\t0 lines\r\n"}, {"a", "A\r\n"}},
       banner_arc + u_title + "Deleting AB.TXT:\t1 lines\r\nDeleting a.doc:\t0 lines\r\n  Adding a\t1 lines\r\n",
       {{"ARC.KOB", b1 + "<KOB>a:\t1 lines\r\nA\r\n"},
        {"ARC.BAK", "<KOB>AB.TXT:\t1 lines\r\nab\r\n" + b1 + "<KOB>a.doc:\t0 lines\r\n"},
        {"a", "A\r\n"}}},
      {"u_missing_member_file_keeps_the_stored_one",
       {"u", "arc", "a.txt"},
       {{"ARC.KOB", a2}},
       banner_arc + u_title + "Deleting a.txt:\t2 lines\r\n  Adding a.txtERROR: Cannot open member file a.txt: No such file or directory",
       {{"ARC.KOB", a2}, {"KOB.TMP", ""}},
       255},
      {"u_empty_member_file",
       {"u", "arc", "e.txt"},
       {{"e.txt", ""}},
       banner_arc + u_title + creating + "  Adding e.txt\t0 lines\r\n",
       {{"ARC.KOB", "<KOB>e.txt:\t0 lines\r\n"}, {"e.txt", ""}}},
      {"u_300_character_line_counts_two_and_stays_whole",
       {"u", "arc", "l.txt"},
       {{"l.txt", std::string(300, 'x') + "\r\n"}},
       banner_arc + u_title + creating + "  Adding l.txt\t2 lines\r\n",
       {{"ARC.KOB", "<KOB>l.txt:\t2 lines\r\n" + std::string(300, 'x') + "\r\n"},
        {"l.txt", std::string(300, 'x') + "\r\n"}}},
      {"u_lines_of_254_and_255_characters",
       {"u", "arc", "l.txt"},
       {{"l.txt", std::string(254, 'a') + "\r\n" + std::string(255, 'b') + "\r\n"}},
       banner_arc + u_title + creating + "  Adding l.txt\t3 lines\r\n",
       {{"ARC.KOB", "<KOB>l.txt:\t3 lines\r\n" + std::string(254, 'a') + "\r\n" + std::string(255, 'b') + "\r\n"},
        {"l.txt", std::string(254, 'a') + "\r\n" + std::string(255, 'b') + "\r\n"}}},
      {"u_bare_line_feeds_stored_as_crlf_lone_cr_kept",
       {"u", "arc", "n.txt"},
       {{"n.txt", "one\ntwo\rthree\n"}},
       banner_arc + u_title + creating + "  Adding n.txt\t2 lines\r\n",
       {{"ARC.KOB", "<KOB>n.txt:\t2 lines\r\none\r\ntwo\rthree\r\n"}, {"n.txt", "one\ntwo\rthree\n"}}},
      {"u_ctrl_z_ends_the_member_file",
       {"u", "arc", "z.txt"},
       {{"z.txt", "keep\r\n\x1alost\r\n"}},
       banner_arc + u_title + creating + "  Adding z.txt\t1 lines\r\n",
       {{"ARC.KOB", "<KOB>z.txt:\t1 lines\r\nkeep\r\n"}, {"z.txt", "keep\r\n\x1alost\r\n"}}},
      {"u_names_kept_as_typed",
       {"u", "arc", "Sub/Notes.Txt", "lower.txt"},
       {{"Sub/Notes.Txt", "n\r\n"}, {"lower.txt", "l\r\n"}},
       banner_arc + u_title + creating + "  Adding Sub/Notes.Txt\t1 lines\r\n  Adding lower.txt\t1 lines\r\n",
       {{"ARC.KOB", "<KOB>Sub/Notes.Txt:\t1 lines\r\nn\r\n<KOB>lower.txt:\t1 lines\r\nl\r\n"},
        {"Sub/", ""}, {"Sub/Notes.Txt", "n\r\n"}, {"lower.txt", "l\r\n"}}},
      {"u_no_final_line_end_gets_one",
       {"u", "arc", "a.txt", "b.txt", "c.txt"},
       {{"a.txt", "alpha\r\nbeta"}, {"b.txt", "x"}, {"c.txt", "ends in cr\r"}},
       banner_arc + u_title + creating + "  Adding a.txt\t2 lines\r\n  Adding b.txt\t1 lines\r\n  Adding c.txt\t1 lines\r\n",
       {{"ARC.KOB", a2 + b1 + "<KOB>c.txt:\t1 lines\r\nends in cr\r\r\n"},
        {"a.txt", "alpha\r\nbeta"}, {"b.txt", "x"}, {"c.txt", "ends in cr\r"}}},
      {"u_no_final_line_end_after_a_full_chunk",
       {"u", "arc", "l.txt"},
       {{"l.txt", std::string(255, 'x')}},
       banner_arc + u_title + creating + "  Adding l.txt\t2 lines\r\n",
       {{"ARC.KOB", "<KOB>l.txt:\t2 lines\r\n" + std::string(255, 'x') + "\r\n"}, {"l.txt", std::string(255, 'x')}}},
      {"u_nul_bytes_carried_at_full_length",
       {"u", "arc", "n.txt"},
       {{"n.txt", "a\0b\r\n\0\r\n"s}},
       banner_arc + u_title + creating + "  Adding n.txt\t2 lines\r\n",
       {{"ARC.KOB", "<KOB>n.txt:\t2 lines\r\na\0b\r\n\0\r\n"s}, {"n.txt", "a\0b\r\n\0\r\n"s}}},
      {"u_without_names_drops_stray_lines",
       {"u", "arc"},
       {{"ARC.KOB", "stray\r\n" + a2}},
       banner_arc + u_title + "**not hdr**-->stray\r\n",
       {{"ARC.KOB", a2}, {"ARC.BAK", "stray\r\n" + a2}}},
      {"u_65535_chunks_stored",
       {"u", "arc", "big"},
       {{"big", repeat("x\r\n", 65535)}},
       banner_arc + u_title + creating + "  Adding big\t65535 lines\r\n",
       {{"ARC.KOB", "<KOB>big:\t65535 lines\r\n" + repeat("x\r\n", 65535)}, {"big", repeat("x\r\n", 65535)}}},
      {"u_65536_chunks_refused",
       {"u", "arc", "big"},
       {{"ARC.KOB", a2}, {"ARC.BAK", "old\r\n"}, {"big", repeat("x\n", 65536)}},
       banner_arc + u_title + "  Adding bigERROR: Member file too long.",
       {{"ARC.KOB", a2}, {"ARC.BAK", "old\r\n"}, {"KOB.TMP", a2}, {"big", repeat("x\n", 65536)}},
       255},
      {"u_naming_the_temporary_file_refused",
       {"u", "arc", "KOB.TMP"},
       {{"ARC.KOB", a2}},
       banner_arc + u_title + "  Adding KOB.TMPERROR: Temporary file named as member.",
       {{"ARC.KOB", a2}, {"KOB.TMP", a2}},
       255},
      {"u_naming_the_temporary_file_by_path_refused",
       {"u", "arc", "b.txt", "./KOB.TMP"},
       {{"ARC.KOB", a2}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "  Adding b.txt\t1 lines\r\n  Adding ./KOB.TMPERROR: Temporary file named as member.",
       {{"ARC.KOB", a2}, {"KOB.TMP", a2 + b1}, {"b.txt", "x\r\n"}},
       255},
      {"u_name_with_blank_refused",
       {"u", "arc", "my file"},
       {{"ARC.KOB", a2}, {"my file", "x\r\n"}},
       banner_arc + u_title + "  Adding my fileERROR: Member name cannot be stored.",
       {{"ARC.KOB", a2}, {"KOB.TMP", a2}, {"my file", "x\r\n"}},
       255},
      {"u_longest_storable_name",
       {"u", "arc", long_name},
       {{long_name, "x\r\n"}},
       banner_arc + u_title + creating + "  Adding " + long_name + "\t1 lines\r\n",
       {{"ARC.KOB", "<KOB>" + long_name + ":\t1 lines\r\nx\r\n"}, {long_name, "x\r\n"}}},
      {"u_name_too_long_for_one_chunk_refused",
       {"u", "arc", too_long_name},
       {{too_long_name, "x\r\n"}},
       banner_arc + u_title + creating + "  Adding " + too_long_name + "ERROR: Member name cannot be stored.",
       {{"KOB.TMP", ""}, {too_long_name, "x\r\n"}},
       255},
      // Reading a process's memory at offset 0 fails with an I/O error.
      {"u_member_file_read_error",
       {"u", "arc", "/proc/self/mem"},
       {{"ARC.KOB", a2}},
       banner_arc + u_title + "  Adding /proc/self/memERROR: Input failure in reading member file /proc/self/mem: Input/output error",
       {{"ARC.KOB", a2}, {"KOB.TMP", a2}},
       255},
      {"u_truncated_archive_stops_before_adding",
       {"u", "arc", "b.txt"},
       {{"ARC.KOB", truncated_a}, {"b.txt", "x\r\n"}},
       banner_arc + u_title + "ERROR: Premature EOF while copying data.",
       {{"ARC.KOB", truncated_a}, {"KOB.TMP", truncated_a}, {"b.txt", "x\r\n"}},
       255},
  };
}
// clang-format on

// clang-format off
std::vector<Case> delete_cases() {
  // The header counts one line where two follow, so "extra" lies outside the member: a rewrite
  // reports it as not a header and drops it, while "line" stays.
  const std::string short_count = "<KOB>c.txt:\t1 lines\r\nline\r\nextra\r\n";
  // Names match as prefixes without regard to case: "a" takes out a.txt and AB.TXT. The archive is
  // rewritten and backed up even when nothing matches. The two truncated rows differ in KOB.TMP: a
  // member being copied leaves its header and the lines so far, a member being deleted leaves
  // nothing of itself. "\x1a" and "beta" are separate literals because b and e are hex digits that
  // would otherwise extend the escape.
  return {
      {"d_missing_archive_with_backup_refused",
       {"d", "arc"},
       {{"ARC.BAK", "old\r\n"}},
       banner_arc + d_title + "ERROR: Archive file ARC.KOB does not exist, but backup file ARC.BAK does: rename the backup file to the archive name, or remove it.",
       {{"ARC.BAK", "old\r\n"}},
       255},
      {"d_without_names_drops_stray_lines",
       {"d", "arc"},
       {{"ARC.KOB", "stray one\r\n" + a2 + short_count + b1}},
       banner_arc + d_title + "**not hdr**-->stray one\r\n**not hdr**-->extra\r\n",
       {{"ARC.KOB", a2 + "<KOB>c.txt:\t1 lines\r\nline\r\n" + b1},
        {"ARC.BAK", "stray one\r\n" + a2 + short_count + b1}}},
      {"d_named_member_in_other_case",
       {"delete", "Arc", "B.TXT"},
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", "old\r\n"}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"ARC.KOB", a2}, {"ARC.BAK", a2 + b1}}},
      {"d_name_matching_nothing",
       {"d", "arc", "zzz"},
       {{"ARC.KOB", a2 + b1}},
       banner_arc + d_title,
       {{"ARC.KOB", a2 + b1}, {"ARC.BAK", a2 + b1}}},
      {"d_entry_matching_several_members",
       {"d", "arc", "a"},
       {{"ARC.KOB", a2 + b1 + "<KOB>AB.TXT:\t1 lines\r\nab\r\n"}},
       banner_arc + d_title + "Deleting a.txt:\t2 lines\r\nDeleting AB.TXT:\t1 lines\r\n",
       {{"ARC.KOB", b1}, {"ARC.BAK", a2 + b1 + "<KOB>AB.TXT:\t1 lines\r\nab\r\n"}}},
      {"d_lower_case_marker_kept",
       {"d", "arc", "b"},
       {{"ARC.KOB", "<kob>a.txt:\t1 lines\r\nx\r\n" + b1}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"ARC.KOB", "<kob>a.txt:\t1 lines\r\nx\r\n"}, {"ARC.BAK", "<kob>a.txt:\t1 lines\r\nx\r\n" + b1}}},
      {"d_marker_line_inside_a_member_is_text",
       {"d", "arc", "b"},
       {{"ARC.KOB", "<KOB>t:\t1 lines\r\n<KOB>b.txt:\t0 lines\r\n" + b1}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"ARC.KOB", "<KOB>t:\t1 lines\r\n<KOB>b.txt:\t0 lines\r\n"},
        {"ARC.BAK", "<KOB>t:\t1 lines\r\n<KOB>b.txt:\t0 lines\r\n" + b1}}},
      {"d_ctrl_z_after_last_member_is_lost",
       {"d", "arc"},
       {{"ARC.KOB", a2 + "\x1alost\r\n"}},
       banner_arc + d_title,
       {{"ARC.KOB", a2}, {"ARC.BAK", a2 + "\x1alost\r\n"}}},
      {"d_bare_line_feeds_become_crlf",
       {"d", "arc"},
       {{"ARC.KOB", "<KOB>a.txt:\t2 lines\nalpha\nbeta\n"}},
       banner_arc + d_title,
       {{"ARC.KOB", a2}, {"ARC.BAK", "<KOB>a.txt:\t2 lines\nalpha\nbeta\n"}}},
      {"d_truncated_member_while_copying",
       {"d", "arc", "b"},
       {{"ARC.KOB", b1 + truncated_a}, {"ARC.BAK", "old\r\n"}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\nERROR: Premature EOF while copying data.",
       {{"ARC.KOB", b1 + truncated_a}, {"ARC.BAK", "old\r\n"}, {"KOB.TMP", truncated_a}},
       255},
      {"d_truncated_member_while_skipping",
       {"d", "arc", "a"},
       {{"ARC.KOB", b1 + truncated_a}, {"ARC.BAK", "old\r\n"}},
       banner_arc + d_title + "Deleting a.txt:\t3 lines\r\nERROR: Premature EOF while skipping data.",
       {{"ARC.KOB", b1 + truncated_a}, {"ARC.BAK", "old\r\n"}, {"KOB.TMP", b1}},
       255},
      {"d_ctrl_z_inside_a_member",
       {"d", "arc"},
       {{"ARC.KOB", "<KOB>a.txt:\t2 lines\r\nalpha\r\n\x1a" "beta\r\n"}},
       banner_arc + d_title + "ERROR: Premature EOF while copying data.",
       {{"ARC.KOB", "<KOB>a.txt:\t2 lines\r\nalpha\r\n\x1a" "beta\r\n"},
        {"KOB.TMP", "<KOB>a.txt:\t2 lines\r\nalpha\r\n"}},
       255},
      {"d_stale_temporary_file_emptied",
       {"d", "arc", "b"},
       {{"ARC.KOB", a2 + b1}, {"KOB.TMP", repeat("left by a failed run\r\n", 100)}},
       banner_arc + d_title + "Deleting b.txt:\t1 lines\r\n",
       {{"ARC.KOB", a2}, {"ARC.BAK", a2 + b1}}},
  };
}
// clang-format on

class Rewrite : public testing::TestWithParam<Case> {};

TEST_P(Rewrite, ConsoleFilesAndStatus) { kob_test::check_case(GetParam()); }

// ValuesIn copies the rows, so the returned vector may be a temporary. GoogleTest demands test
// names that are unique within an instantiation and made of letters, digits and underscores; the
// row names keep to that form.
INSTANTIATE_TEST_SUITE_P(Update, Rewrite, testing::ValuesIn(update_cases()), kob_test::case_name);
INSTANTIATE_TEST_SUITE_P(Delete, Rewrite, testing::ValuesIn(delete_cases()), kob_test::case_name);

// A plain TEST may reuse the name Rewrite, because the parameterized tests register under
// Update/Rewrite and Delete/Rewrite. It needs two runs in the same directory, while a table row
// holds one argument list.
TEST(Rewrite, SecondDeleteKeepsTheFirstResultAsBackup) {
  test_support::ScratchDirectory dir;
  // Three members, so that one is left after two deletions; the name c is matched by neither of
  // the other letters.
  kob_test::make_tree(dir.path(), {{"ARC.KOB", a2 + b1 + "<KOB>c:\t0 lines\r\n"}});
  // After this run ARC.KOB holds a2 + b1 and ARC.BAK the three members. ASSERT stops the test on
  // failure, since the next run builds on that state.
  ASSERT_EQ(kob_test::run_kob(dir.path(), {"d", "arc", "c"}).status, 0);
  ASSERT_EQ(kob_test::run_kob(dir.path(), {"d", "arc", "a"}).status, 0);
  // The whole directory is compared, so a KOB.TMP left behind fails too. The parentheses around
  // Tree keep the preprocessor from splitting the commas in the braces into macro arguments.
  EXPECT_EQ(kob_test::read_tree(dir.path()), (Tree{{"ARC.KOB", b1}, {"ARC.BAK", a2 + b1}}));
}

// Takes one member in both directions: stored by u, removed, written again by e. The text has a
// line longer than two chunks and a last line without a line end.
TEST(Rewrite, UpdateThenExtractGivesBackTheBytes) {
  test_support::ScratchDirectory dir;
  const std::string text = "nul \0 inside\r\n\0\r\nlong " + std::string(600, 'y') + "\r\nlast"s;
  kob_test::make_tree(dir.path(), {{"n.txt", text}});
  ASSERT_EQ(kob_test::run_kob(dir.path(), {"u", "arc", "n.txt"}).status, 0);
  // With the original gone, the file read at the end can have come from nowhere but the
  // extraction.
  std::filesystem::remove(dir / "n.txt");
  auto extract = kob_test::run_kob(dir.path(), {"e", "arc", "n.txt"});
  EXPECT_EQ(extract.status, 0) << extract.out;
  // The unended last line comes back with the line end it was stored with.
  EXPECT_EQ(test_support::read_file(dir / "n.txt"), text + "\r\n");
}

}  // namespace

namespace {

// The bytes U stores for a member file's raw bytes: the text as read (up to
// a byte 26, CR LF read as LF), with every LF written as CR LF and a line end
// after an unended last line; and the chunks of that text.
struct Stored {
  std::string bytes;
  // The number the header states: a line counts one for each started run of 255 characters, line
  // feed included.
  std::size_t chunks = 0;
};

// Works out the expected member without running the program: cut at byte 26, reduce line ends to
// LF, then write them back as CR LF while counting. Raw "a", CR LF, "b" is read as two lines
// ending in LF and gives 6 bytes and 2 chunks.
Stored stored_form(const std::string& raw) {
  // Without a byte 26, find returns npos and substr takes the whole string.
  std::string text = raw.substr(0, raw.find('\x1a'));
  std::string read;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Only the CR right before an LF goes: CR CR LF is read as CR LF and stored as CR CR LF again.
    // The bounds test keeps a CR that is the last character of the text.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    read += text[k];
  }
  // An empty text gets no line end and so counts 0 chunks, like the empty member file in the
  // table. The empty test has to come first, since back() on an empty string is undefined.
  if (!read.empty() && read.back() != '\n') read += '\n';
  Stored stored;
  std::size_t line = 0;
  for (char byte : read) {
    ++line;
    if (byte == '\n') {
      // Division rounded up: a length of 255 gives 509 / 255 = 1, 256 gives 510 / 255 = 2, and 300
      // characters with their line feed give 555 / 255 = 2.
      stored.chunks += (line + 254) / 255;
      line = 0;
      stored.bytes += '\r';
    }
    stored.bytes += byte;
  }
  // No length is left uncounted here: a text that is not empty ends in LF by now, so its last line
  // was closed in the loop.
  return stored;
}

// Lines of lengths around the chunk length with every kind of line end, a
// lone CR now and then, cut at size bytes.
std::string member_text(std::size_t size) {
  // With the line feed, 254 fills a chunk exactly and 255 needs a second one; 600 spans three, and
  // 0 gives blank lines.
  static const std::size_t lengths[] = {100, 250, 254, 255, 600, 0, 37};
  // Five endings and seven lengths share no factor, so 35 consecutive lines pair every length with
  // every ending. CR CR LF adds a character that is kept, so 254 with it counts 256 and takes two
  // chunks.
  static const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\n", "\r\n"};
  std::string text;
  for (std::size_t k = 0; text.size() < size; ++k) {
    std::string line(lengths[k % std::size(lengths)], static_cast<char>('a' + k % 26));
    if (k % 11 == 3 && !line.empty()) line[line.size() / 2] = '\r';
    text += line + ends[k % std::size(ends)];
  }
  // The cut takes no notice of line ends, so a file may stop within a line or between CR and LF.
  text.resize(size);
  return text;
}

// Member files around the size that U reads in one piece, and far above it,
// are stored alike: the text as read, counted right, whole lines.
TEST(Rewrite, UpdateStoresLargeMemberFilesWhole) {
  constexpr std::size_t mib = 1024 * 1024;
  struct Row {
    std::string name;
    std::string raw;
  };
  std::string with_mark = member_text(3 * mib);
  // 1,048,581 bytes stand before the mark, and the stored text must end with them although the
  // file goes on past 2 MiB.
  with_mark[mib + 5] = '\x1a';
  std::string small_with_mark = member_text(mib);
  small_with_mark[500000] = '\x1a';
  // In the last row the CR is at index 2 MiB - 1 and the LF at 2 MiB, so a read split there
  // separates them; the pair must still become one line end. The leading LF makes a blank line,
  // and the long line, 2097151 characters with its LF, takes 8225 chunks: 8226 in all.
  const std::vector<Row> rows = {
      {"just_below_2_mib", member_text(2 * mib - 1)},
      {"exactly_2_mib", member_text(2 * mib)},
      {"just_above_2_mib", member_text(2 * mib + 1)},
      {"five_mib", member_text(5 * mib)},
      {"byte_26_after_1_mib_of_3", with_mark},
      {"byte_26_inside_1_mib", small_with_mark},
      {"crlf_pair_across_2_mib", std::string(2 * mib - 1, 'c').replace(0, 1, "\n") + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::ScratchDirectory dir;
    // The entry m.txt does not match the stored a.txt, so the old member has to be copied
    // unchanged ahead of the new one.
    kob_test::make_tree(dir.path(), {{"ARC.KOB", a2}, {"m.txt", row.raw}});
    auto result = kob_test::run_kob(dir.path(), {"u", "arc", "m.txt"});
    Stored stored = stored_form(row.raw);
    // 65535 is the highest count u accepts, as the table above shows. A generated file beyond it
    // would be refused, and the checks below would fail for that reason alone.
    ASSERT_LE(stored.chunks, 65535u);
    const std::string count = std::to_string(stored.chunks);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(kob_test::after_banner(result.out),
              u_title + "  Adding m.txt\t" + count + " lines\r\n");
    EXPECT_EQ(test_support::read_file(dir / "ARC.KOB"),
              a2 + "<KOB>m.txt:\t" + count + " lines\r\n" + stored.bytes);
  }
}

}  // namespace
