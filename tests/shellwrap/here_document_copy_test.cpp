// The here-document copy with the input's reads cut at chosen places: a text
// line equal to the end marker in force is found wherever the cuts fall, and a
// line that only starts like it, or does not start a line, is left as text.

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text_copy.h"
#include "text_reader.h"
#include "text_writer.h"

#include "packet_feed.h"

namespace {

using test_support::feed_pieces;

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// What copy_text writes for a file named "m" whose reads return pieces.
std::string copy_of(const std::vector<std::string>& pieces) {
  TextReader input(text_streams::FileDescriptor(feed_pieces(pieces)), ReadRule::drop_every_cr);
  int fd = ::memfd_create("archive", 0);
  EXPECT_GE(fd, 0);
  TextWriter output(text_streams::BorrowedDescriptor{fd});
  EXPECT_EQ(shellwrap::copy_text(input, output, "m"), shellwrap::CopyResult::copied);
  EXPECT_TRUE(output.flush());
  std::string bytes;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

const std::string marker = "//E*O*F m//";
const std::string end_primary = "//E*O*F m//\r\n";
const std::string end_alternate = "//E*O*F m//+\r\n";
// Closing the primary here-document and going on, appending, with the other marker.
const std::string to_alternate = "//E*O*F m//\r\ncat >> \"m\" << '//E*O*F m//+'\r\n";

TEST(HereDocumentCopy, MarkerLineCutAtEveryOffsetIsFound) {
  for (std::size_t cut = 0; cut <= marker.size(); ++cut) {
    std::string line = marker + "\n";
    EXPECT_EQ(copy_of({"a\n" + line.substr(0, cut), line.substr(cut) + "b\n"}),
              "a\r\n" + to_alternate + "//E*O*F m//\r\nb\r\n" + end_alternate)
        << "cut after " << cut;
  }
}

struct PiecesCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string expected;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class HereDocumentPieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(HereDocumentPieces, CopyMatchesExpectedBytes) {
  EXPECT_EQ(copy_of(GetParam().pieces), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HereDocumentPieces,
    testing::Values(
        PiecesCase{"empty", {}, end_primary},
        PiecesCase{"marker_over_three_reads",
                   {"a\n//E", "*O*F", " m//\nb\n"},
                   "a\r\n" + to_alternate + "//E*O*F m//\r\nb\r\n" + end_alternate},
        PiecesCase{"marker_is_whole_text",
                   {"//E*O*F m//\n"},
                   to_alternate + "//E*O*F m//\r\n" + end_alternate},
        PiecesCase{"marker_last_without_lf",
                   {"a\n", "//E*O*F m//"},
                   "a\r\n" + to_alternate + "//E*O*F m//\r\n" + end_alternate},
        PiecesCase{"marker_then_lf_in_next_read",
                   {"//E*O*F m//", "\nz\n"},
                   to_alternate + "//E*O*F m//\r\nz\r\n" + end_alternate},
        PiecesCase{"near_miss_over_reads",
                   {"a\n//E*O*F m/", "/x\n"},
                   "a\r\n//E*O*F m//x\r\n" + end_primary},
        PiecesCase{
            "held_start_then_other_byte", {"//E*O*F m", "X\n"}, "//E*O*F mX\r\n" + end_primary},
        PiecesCase{"alternate_marker_while_primary_in_force",
                   {"//E*O*F m//", "+\n"},
                   "//E*O*F m//+\r\n" + end_primary},
        PiecesCase{
            "marker_not_at_line_start", {"a", "//E*O*F m//\n"}, "a//E*O*F m//\r\n" + end_primary},
        PiecesCase{"line_start_at_read_boundary",
                   {"a", "\n//E*O*F m//\n"},
                   "a\r\n" + to_alternate + "//E*O*F m//\r\n" + end_alternate},
        PiecesCase{"two_marker_lines_switch_once",
                   {"//E*O*F m//\n//E*O*F m//\n"},
                   to_alternate + "//E*O*F m//\r\n//E*O*F m//\r\n" + end_alternate},
        PiecesCase{"marker_with_cr_before_lf",
                   {"//E*O*F m//\r", "\n"},
                   to_alternate + "//E*O*F m//\r\n" + end_alternate},
        PiecesCase{"prefix_of_marker_at_end", {"x\n//E*O*F"}, "x\r\n//E*O*F\r\n" + end_primary}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
