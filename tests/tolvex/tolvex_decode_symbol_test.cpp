// The tree walk of one symbol: a root that is a leaf takes no bit.

#include <gtest/gtest.h>

#include "decoding_loop.h"
#include "loaded_state.h"

namespace {

using tolvex_test::LoadedState;

TEST(DecodeSymbol, LeafRootReadsNoBit) {
  LoadedState loaded("");
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, 256), 256);
  EXPECT_EQ(tolvex::decode_symbol(loaded.state, 'x'), 'x');
}

}  // namespace
