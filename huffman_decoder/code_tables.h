#pragma once
// Lookup tables over the code trees: the decoding loop's fast path.
//
// For a context byte c, entry w of c's table tells what the next table_bits
// bits w of the coded text decode to, following the context chain: up to
// four bytes (the first coded with c's tree, each later one with the tree of
// the byte before it, escapes and literal bytes included) and the bits they
// take. A window whose first byte needs more bits is marked unresolved and
// decoded by walking the trees. Tables are built only for the contexts that
// the text reaches, so memory grows with what is used, at most
// 256 << table_bits entries of 8 bytes.
//
// Each lookup waits on the one before it, so a large buffered block is split
// in parts decoded at once: the first from the true position, the others
// from the start of their part with a guessed context byte. Codes resync, so
// a chain soon stands where the next one stood, at the same bit with the same
// context byte; the next chain's output from that point on is the true one.
// A chain that is never met (its alignment never resyncs) is discarded.
//
// The fast path takes its bits only from input that is already buffered, and
// stops short of the last bytes of the buffer and of the output count: those
// are left to the bit-by-bit reader, so that the end of input is found at the
// very bit where the bit reader finds it (error 4, with the same bytes written
// before it), and a pipe is never read for bits that decoding does not need.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tolvex_state.h"

namespace tolvex {

struct DecodingChain;
struct PartChain;
class PartThreads;

// Bits looked up at once. Measured on English text: 9 to 10 bits are the
// fastest; wider tables miss the cache more than they save lookups.
constexpr unsigned table_bits = 10;
// Chains that decode a buffered block at once, lookup by lookup in turn.
// Measured on English text: four are a fifth faster than two; three and five
// are close to four, six is slower.
constexpr std::size_t parts = 4;
// Most bytes one entry decodes. Measured: four (in 8-byte entries) beat two
// (in 4-byte entries) by a tenth on text of about 3.5 bits a byte, and cost
// a twentieth on text of about 4.2.
constexpr unsigned max_entry_bytes = 4;
// A table entry.
using TableEntry = std::uint64_t;

class CodeTables {
 public:
  // The tables for the trees in state, which must all have been read; none is
  // built yet. Without memory for them, decode_buffered decodes nothing.
  explicit CodeTables(TolvexState& state);
  ~CodeTables();

  // Decodes the bytes that follow the context byte previous from the input
  // already buffered (and the bits the bit reader holds), writes them to
  // state.decoded and counts them off state.output_count, which stays above
  // zero. Returns the last byte written, or previous when none was. Leaves
  // the bits taken but not used to the bit reader.
  unsigned decode_buffered(unsigned previous);

  // Whether the tables are used at all (on by default). Tests turn them off
  // to get the bit-by-bit decoder as a reference.
  static void set_enabled(bool enabled);
  // Buffered blocks decoded in parts on more than one thread so far in this
  // process, so that tests can tell that their files reach that path.
  static std::uint64_t threaded_blocks();

 private:
  struct FreeDeleter {
    void operator()(TableEntry* entries) const;
  };

  void build(unsigned context);
  // Gets a chain past a zero entry: builds the context's table, or decodes
  // one byte by walking the trees; false when the input up to end runs out.
  bool resolve_stall(DecodingChain& chain, const unsigned char* end);
  // Decodes with one chain while input up to end, output room up to out_end
  // and budget (bytes) allow.
  void run_alone(DecodingChain& chain, const unsigned char* end, const char* out_end,
                 std::uint64_t budget);
  // Decodes the input from chain.next to end in parts at once: the first
  // chain from chain, each later one from the start of its part with a
  // guessed context byte. A chain's output counts from the point where the
  // chain before it meets it (at the same bit with the same context byte);
  // where one is never met, the one before it is where decoding stands.
  // Writes what is decoded, at most budget bytes (the first part's room must
  // be within it), moves chain on and returns the bytes written.
  // With groups above 1 the parts come in groups of parts, one group on each
  // of that many threads; the first group starts from chain, every later one
  // with a guessed chain, and the chains are met in order as within a group.
  std::uint64_t decode_in_parts(DecodingChain& chain, const unsigned char* start,
                                const unsigned char* end, unsigned groups, std::uint64_t budget);
  // Decodes one group of parts chains (the first from the true position when
  // first_is_true is set) as far as each one's part, input and room allow.
  // Touches nothing but the group, so groups run on threads at once.
  void decode_group(PartChain* group, bool first_is_true, const unsigned char* start,
                    const unsigned char* end);
  // Starts the threads; false when none could be started (then decoding
  // stays in one thread).
  bool prepare_threads();

  TolvexState& state_;
  std::unique_ptr<TableEntry[], FreeDeleter> entries_;  // 256 << table_bits, zero until built
  bool built_[256] = {};
  // While the parts run on several threads no table is built (tables_frozen_);
  // a context whose table was missed is marked in wanted_ and built after.
  bool tables_frozen_ = false;
  std::atomic<bool> wanted_[256] = {};
  // Output of the chains of decode_in_parts, and the states each guessed
  // chain passed at its first batch starts (bit position, context byte and
  // output offset).
  std::unique_ptr<char[]> part_output_;
  std::unique_ptr<std::uint64_t[]> part_trace_;
  std::unique_ptr<PartChain[]> part_chains_;
  std::unique_ptr<char[]> group_output_;  // output of the parts when there are several groups
  unsigned threads_wanted_;              // threads that may decode parts (1: only this one)
  PartThreads* threads_ = nullptr;        // the other threads, once started (shared)
  // Nanoseconds per decoded byte of blocks that could go either way, decoded
  // in one thread (0) and on several (1), averaged; 0 until measured.
  double cost_[2] = {0, 0};
  unsigned blocks_since_try_ = 0;         // such blocks, to try the slower way now and then
};

}  // namespace tolvex
