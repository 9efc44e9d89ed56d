// LF -> CR LF into a bounded room: the same bytes and the same stopping
// point as taking one byte at a time while two bytes of room are left, for
// every room from none to more than the text needs, on texts whose LFs fall
// at the ends and across the 64-byte blocks of the bulk scan.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "line_ends.h"

namespace {

// The model: a byte goes in while two bytes of room are left.
text_streams::Expansion one_at_a_time(const std::string& text, std::string& out, std::size_t room) {
  std::size_t taken = 0;
  for (char byte : text) {
    if (room - out.size() < 2) break;
    if (byte == '\n') out.push_back('\r');
    out.push_back(byte);
    ++taken;
  }
  return {taken, out.size()};
}

std::vector<std::string> texts() {
  std::vector<std::string> all = {
      "", "\n", "a", "\n\n\n", "ab\ncd\n", std::string(200, '\n'), std::string(200, 'x')};
  // LFs every k bytes, across block ends; and a run of LFs at a block's end.
  for (std::size_t k : {2, 3, 31, 63, 64, 65}) {
    std::string text;
    for (std::size_t n = 0; n < 300; ++n) text.push_back(n % k == k - 1 ? '\n' : 'a' + n % 26);
    all.push_back(text);
  }
  all.push_back(std::string(62, 'y') + std::string(5, '\n') + std::string(130, 'z'));
  return all;
}

TEST(LineEnds, EveryRoomAsOneByteAtATime) {
  for (const std::string& text : texts()) {
    for (std::size_t room = 0; room <= 2 * text.size() + 2; ++room) {
      std::string expected;
      const text_streams::Expansion model = one_at_a_time(text, expected, room);
      std::vector<char> out(room + 1, '#');
      const text_streams::Expansion done =
          text_streams::expand_line_ends(text.data(), text.size(), out.data(), room);
      ASSERT_EQ(done.consumed, model.consumed) << "room " << room << " text " << text.size();
      ASSERT_EQ(std::string(out.data(), done.produced), expected) << "room " << room;
      ASSERT_EQ(out[room], '#') << "wrote past the room, room " << room;
    }
    std::string all(2 * text.size(), '#');
    const char* end = text_streams::expand_all_line_ends(text.data(), text.size(), all.data());
    std::string expected;
    one_at_a_time(text, expected, 2 * text.size() + 2);
    EXPECT_EQ(std::string(static_cast<const char*>(all.data()), end), expected);
    EXPECT_EQ(text_streams::with_dos_line_ends(text), expected);
  }
}

}  // namespace
