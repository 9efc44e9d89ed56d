// The fast line scan: the byte search at every length and offset, and line
// chunks, which are translated where they lie in the block, read in turn with
// the other kinds of read so that each sees the text the others left.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_scan.h"
#include "text_reader.h"

#include "packet_feed.h"

namespace {

using test_support::feed_pieces;

using text_streams::find_byte;
using text_streams::ReadRule;
using text_streams::TextReader;

TEST(FindByte, FirstMatchAtEveryLengthAndOffset) {
  // Spans of every length up to past the 32-byte step, a match at every
  // position (or none), a second match behind it, and a match just before
  // the span that the overlapping last step must not report.
  for (std::size_t length = 0; length <= 80; ++length) {
    for (std::size_t position = 0; position <= length; ++position) {
      std::string bytes(length + 2, 'x');
      bytes[0] = '\n';  // outside the span [1, length + 1)
      char* begin = bytes.data() + 1;
      char* end = begin + length;
      if (position < length) begin[position] = '\n';
      if (position + 3 < length) begin[position + 3] = '\n';
      const char* expected = position < length ? begin + position : nullptr;
      EXPECT_EQ(find_byte(begin, end, '\n'), expected)
          << "length " << length << ", position " << position;
    }
  }
}

TEST(FindByte, HighByteValues) {
  std::string bytes(40, '\x7f');
  bytes[37] = '\xff';
  EXPECT_EQ(find_byte(bytes.data(), bytes.data() + bytes.size(), '\xff'), bytes.data() + 37);
  EXPECT_EQ(find_byte(bytes.data(), bytes.data() + 37, '\xff'), nullptr);
}

struct MixedCase {
  const char* name;
  std::vector<std::string> pieces;  // what each read of the system returns
  std::string text;                 // the text they make under the DOS rule
};

// clang-format off
std::vector<MixedCase> mixed_cases() {
  std::string long_line(300, 'L');
  return {
      {"crlf_lines", {"one\r\ntwo\r\nthree\r\n"}, "one\ntwo\nthree\n"},
      {"cr_ends_a_block", {"ab\r", "\ncd\r", "\r\nef\r", "x"}, "ab\ncd\r\nef\rx"},
      {"cr_last_in_file", {"ab\r\ncd\r"}, "ab\ncd\r"},
      {"lone_crs", {"a\rb\r\r\n\rc\n"}, "a\rb\r\n\rc\n"},
      {"long_line_across_blocks", {long_line.substr(0, 100), long_line.substr(100) + "\r\nz\r\n"},
       long_line + "\nz\n"},
      {"ctrl_z_after_a_cr", {"ab\r\ncd\r\x1a" "ef"}, "ab\ncd\r"},
  };
}
// clang-format on

void PrintTo(const MixedCase& test, std::ostream* out) { *out << test.name; }

class MixedReads : public testing::TestWithParam<MixedCase> {};

// Reads with one kind of call in turn per step, starting at each kind, and
// checks that the pieces put together are the text.
TEST_P(MixedReads, EveryReadSeesWhatTheOthersLeft) {
  for (int first = 0; first < 4; ++first) {
    TextReader reader(text_streams::FileDescriptor(feed_pieces(GetParam().pieces)),
                      ReadRule::dos_text);
    std::string text;
    for (int step = first;; ++step) {
      std::size_t before = text.size();
      switch (step % 4) {
        case 0: {
          int byte = reader.get();
          if (byte >= 0) text.push_back(static_cast<char>(byte));
          break;
        }
        case 1:
        case 2:
          text.append(reader.read_chunk(step % 4 == 1 ? 255 : 2));
          break;
        default: {
          std::string_view view = reader.peek();
          text.append(view.substr(0, 3));
          reader.consume(std::min<std::size_t>(view.size(), 3));
          break;
        }
      }
      if (text.size() == before && reader.at_end()) break;
    }
    EXPECT_EQ(text, GetParam().text) << "first read kind " << first;
    EXPECT_TRUE(reader.read_chunk(255).empty());
    EXPECT_EQ(reader.get(), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MixedReads, testing::ValuesIn(mixed_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
