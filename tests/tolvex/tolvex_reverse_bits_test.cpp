// The bit reversal of a byte, both ways.

#include <gtest/gtest.h>

#include <vector>

#include "front_end.h"

namespace {

// Holds tolvex::reverse_bits to a fixed table, and since reversal undoes itself, each row serves
// as two checks.
TEST(ReverseBits, ReversesAllEightBits) {
  struct Pair {
    unsigned byte, reversed;
  };
  // 0x12 is 00010010, which read backwards is 01001000, or 0x48; 0x00 and 0xff mirror onto
  // themselves.
  for (Pair pair : std::vector<Pair>{{0x01, 0x80},
                                     {0x12, 0x48},
                                     {0x00, 0x00},
                                     {0xff, 0xff},
                                     {0x58, 0x1a},
                                     {0x4b, 0xd2},
                                     {0xf0, 0x0f}}) {
    EXPECT_EQ(tolvex::reverse_bits(pair.byte), pair.reversed) << pair.byte;
    // A failure here still prints the row's first value, in decimal.
    EXPECT_EQ(tolvex::reverse_bits(pair.reversed), pair.byte) << pair.byte;
  }
}

}  // namespace
