#pragma once
// The orchestrator of the decoding loop's fast path over the buffered input:
// block by block, in rounds of parts on the pool's threads or on one chain.
//
// decode_buffered decodes what the input already buffered holds, through
// the decoding tables (table_store.h) in the fast loop (fast_loop.h),
// a large block in guessed parts (guessed_parts.h), on several threads
// where state.decoding_threads allows and the block is large. It takes its
// bits only from input that is already buffered, and stops short of the
// last bytes of the buffer and of the output count: those are left to the
// bit-by-bit reader, so that the end of input is found at the very bit where
// the bit reader finds it (error 4, with the same bytes written before it),
// and a pipe is never read for bits that decoding does not need.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chain_decoder.h"
#include "guessed_parts.h"
#include "tolvex_state.h"
#include "work_pool.h"

namespace tolvex {

class BlockOrchestrator {
 public:
  // The tables for the trees in state, which must all have been read; none is
  // built yet. Without memory for them, decode_buffered decodes nothing.
  explicit BlockOrchestrator(TolvexState& state);
  // Leaves no byte of the parts' buffers due to the output.
  ~BlockOrchestrator();
  BlockOrchestrator(const BlockOrchestrator&) = delete;
  BlockOrchestrator& operator=(const BlockOrchestrator&) = delete;

  // Decodes the bytes that follow the context byte previous from the input
  // already buffered (and the bits the bit reader holds), writes them to
  // state.decoded and counts them off state.output_count, which stays above
  // zero. Leaves the bits taken but not used to the bit reader and returns
  // where decoding stands: at the start of a byte, or inside its code.
  WalkState decode_buffered(unsigned previous);

  // Whether the tables are used at all (on by default). Tests turn them off
  // to get the bit-by-bit decoder as a reference.
  static void set_enabled(bool enabled);

 private:
  // The groups of parts to decode the next block in (0: none), starting the
  // threads for them and building the main tables on first need.
  std::size_t groups_for(std::size_t input, std::uint64_t remaining);
  // Waits until the output holds no byte of the parts' buffers.
  void release_output();

  TolvexState& state_;
  std::unique_ptr<ChainDecoder> decoder_;
  GuessedParts parts_;
  text_streams::WorkPool* pool_ = nullptr;  // the threads that decode groups, once needed
  bool input_is_file_ = false;              // a regular file, whose reads never wait
  // Before the first round on several threads, the main tables are built:
  // threads that share the tables cannot build, and would walk every byte
  // of an unbuilt one.
  bool main_tables_built_ = false;
};

}  // namespace tolvex
