// The bit reader in the test process: each byte from bit 0 up, and error 4
// once the input is used up.

#include <gtest/gtest.h>

#include <string>

#include "loaded_state.h"

namespace {

using tolvex_test::error_code_of;
using tolvex_test::LoadedState;

TEST(BitReader, DeliversEachByteFromBitZeroUp) {
  LoadedState loaded(std::string("\x06\xa5", 2));
  std::string bits;
  for (int k = 0; k < 8; ++k) bits.push_back(static_cast<char>('0' + loaded.state.bits.read_bit()));
  EXPECT_EQ(bits, "01100000");
  EXPECT_EQ(loaded.state.bits.read_eight_bits(), 0xa5u);
  EXPECT_EQ(error_code_of([&] { loaded.state.bits.read_bit(); }), tolvex::unexpected_end);
}

}  // namespace
