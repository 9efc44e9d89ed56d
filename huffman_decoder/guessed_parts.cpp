#include "guessed_parts.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>

namespace tolvex {

PartsCoverage parts_coverage;

namespace {

// A part's output buffer with the bytes after it that the output's copy reads.
constexpr std::size_t part_stride = part_output + DecodedOutput::read_slack;
static_assert(part_output <= 0xffffffffu, "output offsets fit a checkpoint");
static_assert((std::uint64_t{max_tables} << table_bits) <= 0xffffffffu,
              "table indexes fit a checkpoint");

// Bits into a part beyond which a meeting counts as late.
constexpr std::int64_t late_meeting = 8192;

// The period of guessed starts for a part of part_bits bits: a multiple of
// divisor and of 8, and with wide of every length up to 12, where it fits.
std::int64_t start_period(unsigned divisor, std::int64_t part_bits, bool wide) {
  for (std::int64_t lengths : {wide ? 27720 : 8, 8, 1}) {
    const std::int64_t period = std::lcm(std::int64_t{divisor}, lengths);
    if (4 * period <= part_bits) return period;
  }
  return 1;
}

}  // namespace

bool SpeculativeParts::allocate() {
  if (!output_) output_.reset(new (std::nothrow) char[part_count * part_stride]);
  if (!checkpoints_)
    checkpoints_.reset(new (std::nothrow) Checkpoint[part_count * checkpoint_capacity]);
  return output_ && checkpoints_;
}

std::int64_t SpeculativeParts::guessed_start(TableDecoder& decoder, std::size_t p,
                                             const Chain& exact, const unsigned char* start,
                                             const unsigned char* end) const {
  const std::size_t part_length = static_cast<std::size_t>(end - exact.window.next) / part_count;
  const std::int64_t nominal =
      static_cast<std::int64_t>(exact.window.next + p * part_length - start) * 8;
  const auto part_bits = static_cast<std::int64_t>(part_length) * 8;
  const std::int64_t period =
      start_period(decoder.tables().code_length_divisor(), part_bits, wide_period_);
  const std::int64_t exact_position = exact.window.position(start);
  const std::int64_t guess = nominal + ((exact_position - nominal) % period + period) % period;
  TOLVEX_CHECK(guess >= nominal && guess <= nominal + part_bits / 4);
  return guess;
}

void SpeculativeParts::set_up(TableDecoder& decoder, Part* parts, std::size_t p,
                              const Chain& exact, const unsigned char* start,
                              const unsigned char* end) {
  const std::size_t part_length = static_cast<std::size_t>(end - exact.window.next) / part_count;
  Part& part = parts[p];
  part.out_begin = output_.get() + p * part_stride;
  part.out_end = part.out_begin + part_output;
  // A part runs on to where the next one starts, plus a refill.
  part.stop = p + 1 == part_count
                  ? end
                  : start + guessed_start(decoder, p + 1, exact, start, end) / 8 + refill_load +
                        refill_step;
  part.going = true;
  const auto part_bits = static_cast<std::int64_t>(2 * part_length + refill_load + refill_step) * 8;
  // Marks far enough apart that the log holds them all, the unkept slot too.
  const std::int64_t room = checkpoint_capacity - 4;
  part.log = {checkpoints_.get() + p * checkpoint_capacity, 0, 0,
              std::max(min_checkpoint_spacing, (part_bits + room - 1) / room), start,
              part.out_begin};
  if (p == 0) {
    part.chain = exact;
  } else {
    const std::int64_t guess = guessed_start(decoder, p, exact, start, end);
    BitWindow window{0, 0, start + guess / 8};
    if (const auto skip = static_cast<unsigned>(guess % 8); skip != 0) {
      window.bits = *window.next++ >> skip;
      window.count = 8 - skip;
    }
    part.chain = {window, nullptr, decoder.context_cursor(part_guess)};
  }
  part.chain.out = part.out_begin;
  part.log.mark = part.chain.window.position(start);
}

void SpeculativeParts::run(TableDecoder& decoder, Part* parts, const unsigned char* end) {
  Chain chains[part_count];
  CheckpointLog logs[part_count];
  auto batches_left = [&](std::size_t p) {
    const Part& part = parts[p];
    return part.going ? batches_that_fit(part.chain, part.stop, part.out_end,
                                         static_cast<std::uint64_t>(part.out_end - part.chain.out))
                      : 0;
  };
  for (;;) {
    std::size_t batches = ~std::size_t{0};
    for (std::size_t p = 0; p < part_count; ++p) batches = std::min(batches, batches_left(p));
    if (batches == 0) break;
    // Each log keeps a checkpoint at most per batch: room for them all.
    std::size_t log_room = checkpoint_capacity;
    for (std::size_t p = 0; p < part_count; ++p) {
      chains[p] = parts[p].chain;
      logs[p] = parts[p].log;
      log_room = std::min(log_room, checkpoint_capacity - 1 - logs[p].count);
    }
    if (log_room == 0) break;
    const unsigned stalled =
        run_rounds<part_count, true>(chains, decoder.entries(), std::min(batches, log_room), logs);
    for (std::size_t p = 0; p < part_count; ++p) {
      parts[p].chain = chains[p];
      parts[p].log = logs[p];
      TOLVEX_CHECK(logs[p].count < checkpoint_capacity);
      if (stalled & (1u << p)) parts[p].going = decoder.resolve_stall(parts[p].chain, end);
    }
  }
  // Each on alone to the end of its part.
  for (std::size_t p = 0; p < part_count; ++p) {
    Part& part = parts[p];
    if (part.going)
      decoder.run_alone(part.chain, part.stop, part.out_end,
                        static_cast<std::uint64_t>(part.out_end - part.chain.out));
    TOLVEX_CHECK(part.chain.out <= part.out_end && part.chain.window.next <= end);
  }
}

const Checkpoint* SpeculativeParts::meet(TableDecoder& decoder, Part& exact, const Part& guessed,
                                         const unsigned char* start, const unsigned char* end) {
  const Checkpoint* checkpoint = guessed.log.checkpoints;
  const Checkpoint* const last = checkpoint + guessed.log.count;
  while (checkpoint != last) {
    const std::int64_t position = exact.chain.window.position(start);
    if (checkpoint->position < position ||
        (checkpoint->position == position && checkpoint->index != exact.chain.last.next_index())) {
      ++checkpoint;
      continue;
    }
    if (checkpoint->position == position) {
      TOLVEX_CHECK(checkpoint->output <= part_output);
      return checkpoint;
    }
    if (!decoder.step_toward(exact.chain, checkpoint->position, start, end, exact.out_end))
      return nullptr;
  }
  return nullptr;
}

std::uint64_t SpeculativeParts::decode(TableDecoder& decoder, Chain& chain,
                                       const unsigned char* start, const unsigned char* end,
                                       DecodedOutput& output) {
  Part parts[part_count];
  for (std::size_t p = 0; p < part_count; ++p) set_up(decoder, parts, p, chain, start, end);
  run(decoder, parts, end);

  std::uint64_t written = 0;
  const char* from = parts[0].out_begin;
  std::size_t p = 0;
  for (;; ++p) {
    const Checkpoint* met =
        p + 1 == part_count ? nullptr : meet(decoder, parts[p], parts[p + 1], start, end);
    const auto count = static_cast<std::size_t>(parts[p].chain.out - from);
    output.write(from, count);
    written += count;
    if (p + 1 < part_count) ++(met ? parts_coverage.met : parts_coverage.dropped)[p + 1];
    // A part never met, or met only far into it: from now on the guesses
    // line up codes of lengths sharing any divisor up to 12 too.
    if (p + 1 < part_count &&
        (met == nullptr || met->position - parts[p + 1].log.checkpoints[0].position > late_meeting))
      wide_period_ = true;
    if (met == nullptr) break;
    from = parts[p + 1].out_begin + met->output;
    TOLVEX_CHECK(from <= parts[p + 1].chain.out);
  }
  ++parts_coverage.runs;
  TOLVEX_CHECK(written <= part_count * part_output);
  chain = parts[p].chain;
  chain.out = nullptr;
  return written;
}

}  // namespace tolvex
