#include "block_orchestrator.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string_view>

namespace tolvex {

namespace {

bool enabled = true;

// The decoding threads of the process: started on first need for threads
// threads, kept for later runs (a test or fuzz process decodes many files),
// started anew when a run may use more. Null without memory for them.
text_streams::WorkPool* shared_pool(unsigned threads) {
  static std::unique_ptr<text_streams::WorkPool> pool;
  static unsigned started_for = 0;
  if (threads > started_for) {
    pool.reset();
    pool.reset(new (std::nothrow) text_streams::WorkPool(threads));
    started_for = threads;
  }
  return pool.get();
}

}  // namespace

void BlockOrchestrator::set_enabled(bool on) { enabled = on; }

BlockOrchestrator::~BlockOrchestrator() { release_output(); }

void BlockOrchestrator::release_output() {
  for (unsigned set = 0; set < OutputWriter::set_count; ++set) state_.decoded.release(set);
}

BlockOrchestrator::BlockOrchestrator(TolvexState& state) : state_(state) {
  struct stat status;
  input_is_file_ = ::fstat(state.input_stream->fd(), &status) == 0 && S_ISREG(status.st_mode);
  if (!enabled) return;
  decoder_.reset(new (std::nothrow) ChainDecoder(trees_of(state), state.node_store.capacity,
                                                 part_settings.table_pool));
  if (decoder_ && (!decoder_->valid() || !parts_.allocate(1))) decoder_.reset();
}

std::size_t BlockOrchestrator::groups_for(std::size_t input, std::uint64_t remaining) {
  const std::size_t wanted = GuessedParts::groups_worth(input, remaining, state_.decoding_threads);
  if (wanted <= 1) return wanted;
  // The threads and buffers are had on first need (no more threads than the
  // groups of a whole input block); without them, fewer groups.
  if (pool_ == nullptr)
    pool_ = shared_pool(
        static_cast<unsigned>(GuessedParts::groups_of_a_block(state_.decoding_threads)));
  if (pool_ == nullptr) return 1;
  if (!main_tables_built_) {
    decoder_->tables().build_main_tables();
    main_tables_built_ = true;
  }
  std::size_t groups = std::min<std::size_t>(wanted, pool_->threads());
  if (groups > parts_.groups()) release_output();
  while (groups > 1 && !parts_.allocate(groups)) --groups;
  return groups;
}

WalkState BlockOrchestrator::decode_buffered(unsigned previous) {
  const WalkState unmoved = after_byte(trees_of(state_), previous);
  if (!decoder_) return unmoved;
  BitReader& reader = state_.bits;
  text_streams::TextReader& input = *reader.input();
  const std::string_view view = input.buffered();
  // The block is handed to the writer only by put(), when it fills, so that
  // writes happen at the same points as without the tables: one byte of room
  // is always left for it.
  if (view.size() < refill_load + refill_step) return unmoved;

  const auto* start = reinterpret_cast<const unsigned char*>(view.data());
  const unsigned char* const end = start + view.size();
  const unsigned held = reader.bits_left();
  Chain chain{
      {held == 0 ? 0 : reader.bit_buffer() & (~std::uint64_t{0} >> (64 - held)), held, start},
      nullptr,
      decoder_->context_cursor(previous)};
  // Bytes still to write; the last one is always left to the bit-by-bit loop.
  std::uint64_t remaining =
      state_.output_count == 0 ? std::uint64_t{1} << 32 : std::uint64_t{state_.output_count};
  // Every byte takes a bit at least: with more bytes to go than bits are
  // left, the next block is certain to be read, and a round on several
  // threads reads it beside its groups. A pipe keeps its rule: what one
  // read returns, when decoding needs it.
  const bool read_ahead = input_is_file_ && remaining > 8 * std::uint64_t{view.size()} + held;
  // One round at most: after it the exact chain stands near the block's end,
  // or past a part that was never met, and the rest goes on one chain.
  if (const std::size_t groups =
          groups_for(static_cast<std::size_t>(end - chain.window.next), remaining);
      groups != 0 && parts_.may_guess()) {
    Beside beside;
    if (read_ahead && groups > 1 && input.prepare_read_ahead())
      beside = {[](void* text) { static_cast<text_streams::TextReader*>(text)->read_ahead(); },
                &input};
    remaining -= parts_.decode(*decoder_, chain, start, end, remaining, state_.decoded, groups,
                               pool_, beside);
  }
  // The rest of the buffered input, a part's output at a time.
  for (;;) {
    char* const out_start = parts_.buffer();
    chain.out = out_start;
    decoder_->run_alone(chain, end, out_start + parts_.part_output(), remaining - 1);
    const auto written = static_cast<std::size_t>(chain.out - out_start);
    state_.decoded.write(out_start, written);
    remaining -= written;
    if (written < parts_.part_output() - batch_output) break;
  }

  input.consume(static_cast<std::size_t>(chain.window.next - start));
  reader.set_bits(chain.window.held_bits(), chain.window.count);
  state_.output_count = static_cast<std::uint32_t>(remaining);
  return decoder_->state_of(chain);
}

}  // namespace tolvex
