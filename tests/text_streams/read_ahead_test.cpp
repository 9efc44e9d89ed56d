// Reading ahead: blocks read ahead on another thread, for files whose CRs,
// CR LF pairs and bytes 26 stand at the block edges, must give every kind
// of read the text that the reader gives without reading ahead.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dos_files.h"
#include "program_runner.h"
#include "text_reader.h"

namespace {

using text_streams::ReadRule;
using text_streams::TextReader;

constexpr std::size_t block = TextReader::block_size;
const std::string Z(1, 26);

struct AheadCase {
  const char* name;
  std::string bytes;  // the file
};

std::string mixed_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r'};
  std::string bytes;
  for (std::size_t at = 0; at < size; ++at) bytes.push_back(alphabet[random() % sizeof alphabet]);
  return bytes;
}

// clang-format off
std::vector<AheadCase> ahead_cases() {
  const std::string a(block - 1, 'a');
  return {
      {"crlf_across_the_block_edge", a + "\r\n" + std::string(100, 'b')},
      {"cr_at_the_block_edge_then_other", a + "\rx\r\ny"},
      {"cr_last_in_the_file_at_the_edge", a + "\r"},
      {"cr_alone_in_the_last_block", a + "b\r"},
      {"ctrl_z_in_the_second_block", a + "bcd" + Z + "\r\nef"},
      {"ctrl_z_first_in_the_second_block", a + "b" + Z + "cd"},
      {"exactly_two_blocks", std::string(2 * block, 'a')},
      {"mixed_over_several_blocks", mixed_bytes(3 * block + block / 2, 7)},
      {"mixed_cr_heavy", mixed_bytes(2 * block + 17, 8)},
      {"mixed_then_ctrl_z", mixed_bytes(2 * block + 5, 9) + Z + mixed_bytes(block, 10)},
  };
}
// clang-format on

void PrintTo(const AheadCase& test, std::ostream* out) { *out << test.name; }

constexpr ReadRule rules[] = {ReadRule::dos_text, ReadRule::drop_every_cr, ReadRule::crlf_only};

class ReadAhead : public testing::TestWithParam<AheadCase> {
 protected:
  void SetUp() override { test_support::write_file(directory_ / "file", GetParam().bytes); }
  TextReader open(ReadRule rule) const {
    return TextReader(text_streams::open_for_reading((directory_ / "file").c_str()), rule);
  }
  // The text without reading ahead.
  std::string plain(ReadRule rule) const {
    TextReader reader = open(rule);
    std::string text;
    for (int byte; (byte = reader.get()) >= 0;) text.push_back(static_cast<char>(byte));
    return text;
  }

  test_support::ScratchDirectory directory_;
};

// Reads ahead on another thread while the buffered text is used up but for
// its last bytes, which go byte by byte, as the decoder of a compressed
// stream does.
TEST_P(ReadAhead, BufferedTextThenBytes) {
  for (ReadRule rule : rules) {
    TextReader reader = open(rule);
    std::string text;
    std::size_t ahead = 0;
    while (!reader.peek().empty()) {
      const std::string_view view = reader.buffered();
      std::thread reading;
      if (reader.prepare_read_ahead()) {
        ++ahead;
        reading = std::thread([&reader] { reader.read_ahead(); });
      }
      const std::size_t used = view.size() > 3 ? view.size() - 3 : 0;
      text.append(view.substr(0, used));
      reader.consume(used);
      if (reading.joinable()) reading.join();
      EXPECT_FALSE(reader.prepare_read_ahead()) << "a second block read ahead";
      // The last of these bytes comes from the block read ahead.
      int byte;
      for (int k = 0; k < 4 && (byte = reader.get()) >= 0; ++k)
        text.push_back(static_cast<char>(byte));
    }
    EXPECT_TRUE(text == plain(rule)) << "rule " << static_cast<int>(rule);
    EXPECT_GT(ahead, 0u);
    EXPECT_TRUE(reader.at_end());
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.prepare_read_ahead()) << "read ahead at the end";
    EXPECT_EQ(reader.get(), -1);
  }
}

// Line chunks, which keep an unfinished line across a refill and translate
// where the text lies, with a block read ahead whenever one may be.
TEST_P(ReadAhead, LineChunks) {
  for (ReadRule rule : rules) {
    TextReader reader = open(rule);
    std::string text;
    for (std::size_t step = 0;; ++step) {
      if (reader.prepare_read_ahead()) reader.read_ahead();
      const std::string_view chunk = reader.read_chunk(step % 2 == 0 ? 255 : 7);
      if (chunk.empty()) break;
      text.append(chunk);
    }
    EXPECT_TRUE(text == plain(rule)) << "rule " << static_cast<int>(rule);
    EXPECT_TRUE(reader.at_end());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadAhead, testing::ValuesIn(ahead_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
