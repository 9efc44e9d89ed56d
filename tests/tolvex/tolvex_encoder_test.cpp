// The encoder's output checked against hand-built bytes, and its size on prose.

#include <gtest/gtest.h>

#include <string>

#include "encoder_shapes.h"
#include "huffman_encoder.h"
#include "program_runner.h"

namespace {

using tolvex_test::english_prose;
using tolvex_test::shape;

TEST(Encoder, AllEscapeTreesGiveLiteralBits) {
  // After the type byte and the count of 2 come 257 one bits, one single-leaf tree each: 32 bytes
  // of 0xff and the low bit of 0x83. 'A' and LF follow as 8-bit literals, lowest bit first, and 7
  // zero bits fill the last byte.
  EXPECT_EQ(
      huffman_encoder::file_bytes(huffman_encoder::encode("A\n", shape(0, 0))),
      std::string("\0\0\0\0\x02", 5) + std::string(32, '\xff') + std::string("\x83\x14\x00", 3));
}

TEST(Encoder, PasswordFieldHoldsReversedCharacters) {
  huffman_encoder::EncoderOptions options = shape(0, 0);
  // Each character is stored with its bits in reverse order, 0x01 as 0x80, 0x12 as 0x48 and X
  // (0x58) as 0x1a, and a zero byte ends the field.
  options.password = "\x01\x12X";
  EXPECT_EQ(huffman_encoder::file_bytes(huffman_encoder::encode("A\n", options)),
            std::string("\x03\0\0\0\x02\x80\x48\x1a\x00", 9) + std::string(32, '\xff') +
                std::string("\x83\x14\x00", 3));
}

TEST(Encoder, EnglishTextShrinks) {
  test_support::ScratchDirectory directory;
  const std::string text = english_prose(200000);
  test_support::write_file(directory / "text", text);
  test_support::RunOptions options;
  options.directory = directory.path();
  // Asserted, so that the size is judged only on the output of a successful run.
  ASSERT_EQ(test_support::run_program(TOLVPACK_PATH, {"text", "packed"}, options).status, 0);
  // Order-1 codes of prose take well under 4 bits a character.
  EXPECT_LT(test_support::read_file(directory / "packed").size(), text.size() / 2);
}

}  // namespace
