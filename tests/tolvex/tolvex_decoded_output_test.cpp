// The decoded bytes' way to the writer: a bulk write gives the bytes of one
// put() per byte, wherever the run starts and ends in the blocks.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

TEST(DecodedOutput, BulkWriteExpandsLineEndsAsSingleBytesDo) {
  struct Case {
    std::string name;
    std::size_t before;  // bytes put one at a time first, so the run starts anywhere in the block
    std::string run;     // then given to write() at once
  };
  std::string line_ends_at_block_edges(256, 'x');
  for (std::size_t at : {0, 62, 63, 64, 65, 127, 128, 255}) line_ends_at_block_edges[at] = '\n';
  std::string text_lines;
  for (std::size_t line = 0; text_lines.size() < 700000; ++line)
    text_lines += std::string(line % 97, static_cast<char>('a' + line % 26)) + "\n";
  const std::size_t writer_block = text_streams::TextWriter::block_size;
  const std::vector<Case> cases = {
      {"NoLineEnd", 0, std::string(200, 'q')},
      {"LineEndsAtBlockEdges", 0, line_ends_at_block_edges},
      {"LineEndsAtBlockEdgesAfterOddStart", 3, line_ends_at_block_edges},
      {"OnlyLineEnds", 1, std::string(300, '\n')},
      {"CarriageReturnsStay", 0, std::string(70, '\r') + "\r\n\x1a\r" + std::string(64, 'z')},
      {"CrossesTheWriterBlock", writer_block - 100, text_lines.substr(0, 5000)},
      {"LineEndAtTheWriterBlockEnd", writer_block - 70,
       std::string(69, 'y') + "\n" + "tail" + std::string(200, 'w')},
      {"ManyWriterBlocks", 17, text_lines},
  };
  for (const Case& c : cases) {
    int output_fd = ::memfd_create("tolvex-decoded-output", MFD_CLOEXEC);
    ASSERT_GE(output_fd, 0);
    std::string prefix;
    for (std::size_t k = 0; k < c.before; ++k) prefix.push_back(k % 80 == 79 ? '\n' : 'p');
    {
      text_streams::TextWriter writer(text_streams::BorrowedDescriptor{output_fd});
      tolvex::DecodedOutput output;
      output.attach(&writer);
      for (char byte : prefix) output.put(static_cast<unsigned char>(byte));
      // The bytes after the run that write() may read hold line ends, which must not show.
      std::string run_with_slack = c.run + std::string(tolvex::DecodedOutput::read_slack, '\n');
      output.write(run_with_slack.data(), c.run.size());
      output.put('!');
      EXPECT_TRUE(output.drain()) << c.name;
    }
    EXPECT_TRUE(whole_file(output_fd) == with_crlf(prefix + c.run + "!")) << c.name;
    ::close(output_fd);
  }
}

}  // namespace
