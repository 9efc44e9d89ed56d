#include "decoding_loop.h"

#include "block_orchestrator.h"
#include "tree_walk.h"

namespace tolvex {

namespace {

// The bit reader as a source for the tree walk; it never runs out (the end
// of input is error 4).
struct ReaderBits {
  BitReader& reader;
  bool take(unsigned& bit) {
    bit = reader.read_bit();
    return true;
  }
};

}  // namespace

std::uint16_t decode_symbol(TolvexState& state, std::uint16_t root) {
  ReaderBits bits{state.bits};
  std::uint16_t value = root;
  walk_tree(trees_of(state), value, bits);
  return value;
}

void decode_text(TolvexState& state) {
  // A read that waits (a silent pipe) first makes sure that no write handed
  // to the writing thread has failed unreported.
  state.bits.set_read_hook(
      [](void* context) {
        auto& decoding = *static_cast<TolvexState*>(context);
        decoding.decoded.before_input_read(decoding.input_stream->fd());
      },
      &state);
  BlockOrchestrator tables(state);
  const Trees trees = trees_of(state);
  ReaderBits bits{state.bits};
  WalkState at = at_text_start(trees);
  for (;;) {
    const auto byte = static_cast<unsigned>(walk_byte(trees, at, bits));
    state.decoded.put(static_cast<unsigned char>(byte));
    if (--state.output_count == 0) return;
    // What the buffered input holds goes through the tables; the bytes after
    // it, and the last one, bit by bit, from where the tables left off.
    at = tables.decode_buffered(byte);
  }
}

}  // namespace tolvex
