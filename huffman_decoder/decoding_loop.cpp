#include "decoding_loop.h"

#include "code_tables.h"

namespace tolvex {

std::uint16_t decode_symbol(TolvexState& state, std::uint16_t root) {
  const std::uint16_t* left = state.node_store.left_children.get();
  const std::uint16_t* right = state.node_store.right_children.get();
  std::uint16_t value = root;
  // Every node number in a tree was given while the trees were read, so it
  // indexes the store.
  while (value > escape_symbol) {
    std::size_t index = static_cast<std::size_t>(value - first_node_number);
    value = state.bits.read_bit() == 0 ? left[index] : right[index];
  }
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
  CodeTables tables(state);
  std::uint16_t symbol = decode_symbol(state, state.first_root);
  // Only the first byte is coded with the first tree directly, and its
  // escape goes straight to the 8 literal bits.
  if (symbol == escape_symbol) symbol = static_cast<std::uint16_t>(state.bits.read_eight_bits());
  for (;;) {
    state.decoded.put(static_cast<unsigned char>(symbol));
    if (--state.output_count == 0) return;
    // What the buffered input holds goes through the tables; the bytes after
    // it, and the last one, bit by bit.
    symbol = static_cast<std::uint16_t>(tables.decode_buffered(symbol));
    symbol = decode_symbol(state, state.context_roots[symbol]);
    if (symbol == escape_symbol) {
      symbol = decode_symbol(state, state.first_root);
      if (symbol == escape_symbol)
        symbol = static_cast<std::uint16_t>(state.bits.read_eight_bits());
    }
  }
}

}  // namespace tolvex
