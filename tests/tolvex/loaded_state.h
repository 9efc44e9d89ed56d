#pragma once
// A decoder state loaded with a bit stream in memory and its node store, for
// the tests of the tree reader and the bit reader in the test process.

#include <cstdint>
#include <memory>
#include <string>

#include "decoding_loop.h"
#include "error_report.h"
#include "front_end.h"
#include "in_process_decode.h"
#include "tree_reader.h"

namespace tolvex_test {

using text_streams::ReadRule;
using text_streams::TextReader;
using tolvex::ProgramEnd;
using tolvex::TolvexState;

// A state whose input is the bit stream given (no header) and whose node
// store has been obtained.
class LoadedState {
 public:
  explicit LoadedState(const std::string& stream) {
    state.input_stream = std::make_unique<TextReader>(
        text_streams::FileDescriptor(tolvex_test::memory_file(stream)), ReadRule::crlf_only);
    state.bits = tolvex::BitReader(state.input_stream.get());
    tolvex::allocate_node_store(state.node_store);
  }
  // The child values of node n.
  std::uint16_t left(unsigned n) const { return state.node_store.left_children[n - 257]; }
  std::uint16_t right(unsigned n) const { return state.node_store.right_children[n - 257]; }

  TolvexState state;
};

// The error code that ends fn, or 0 when it returns.
template <typename Function>
int error_code_of(Function fn) {
  try {
    fn();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return 0;
}

}  // namespace tolvex_test
