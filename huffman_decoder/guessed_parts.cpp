#include "guessed_parts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <numeric>

#include "text_reader.h"

namespace tolvex {

PartsCoverage parts_coverage;

namespace {

// A part's output buffer with the bytes after it that the output's copy reads.
constexpr std::size_t part_stride = part_output + DecodedOutput::read_slack;
// A part's expanded output: every byte may be an LF.
constexpr std::size_t expanded_stride = 2 * part_output + DecodedOutput::read_slack;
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

std::size_t SpeculativeParts::groups_worth(std::size_t input, std::uint64_t remaining,
                                           std::size_t groups) {
  if (input < parts_input || remaining == 0 || (remaining - 1) / room_per_input < input)
    return 0;
  return std::min({groups, max_groups, 1 + (input - parts_input) / group_input});
}

std::size_t SpeculativeParts::part_room(std::size_t count, std::uint64_t remaining) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(part_output, (remaining - 1) / count));
}

std::size_t SpeculativeParts::groups_of_a_block(std::size_t threads) {
  return groups_worth(text_streams::TextReader::block_size, ~std::uint64_t{0}, threads);
}

bool SpeculativeParts::allocate(std::size_t groups) {
  groups = std::min(groups, max_groups);
  if (groups <= groups_) return true;
  const std::size_t parts = groups * part_count;
  std::unique_ptr<char[]> output(new (std::nothrow) char[parts * part_stride]);
  std::unique_ptr<char[]> expanded(
      groups > 1 ? new (std::nothrow) char[OutputWriter::set_count * parts * expanded_stride]
                 : nullptr);
  std::unique_ptr<Checkpoint[]> checkpoints(new (std::nothrow) Checkpoint[parts * checkpoint_capacity]);
  std::unique_ptr<StallNotes[]> notes(new (std::nothrow) StallNotes[groups + 1]);
  if (!output || !checkpoints || !notes || (groups > 1 && !expanded)) return false;
  output_ = std::move(output);
  expanded_ = std::move(expanded);
  checkpoints_ = std::move(checkpoints);
  notes_ = std::move(notes);
  groups_ = groups;
  return true;
}

void SpeculativeParts::lay_out(std::size_t groups, std::size_t input) {
  std::uint64_t total = 0;
  for (std::size_t g = 0; g < groups; ++g) total += weights_[g];
  std::uint64_t before = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const auto begin = static_cast<std::size_t>(input * before / total);
    before += weights_[g];
    const auto length = static_cast<std::size_t>(input * before / total) - begin;
    for (std::size_t q = 0; q < part_count; ++q)
      share_begin_[g * part_count + q] = begin + length * q / part_count;
  }
  share_begin_[groups * part_count] = input;
}

void SpeculativeParts::weigh(std::size_t groups, const std::int64_t* nanos) {
#if defined(DOSTEXT_FUZZ_BUILD)
  // Times differ from run to run: uneven shares in a fixed turn instead.
  (void)nanos;
  ++rounds_;
  for (std::size_t g = 0; g < groups; ++g)
    weights_[g] = min_weight + (max_weight - min_weight) / 2 * ((rounds_ + g) % 3);
#else
  double speed[max_groups];
  double sum = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t length = share_begin_[(g + 1) * part_count] - share_begin_[g * part_count];
    speed[g] = static_cast<double>(length) /
               static_cast<double>(std::max<std::int64_t>(nanos[g], 1));
    sum += speed[g];
  }
  if (!(sum > 0)) return;
  for (std::size_t g = 0; g < groups; ++g) {
    const double target = even_weight * static_cast<double>(groups) * speed[g] / sum;
    const double weight = (weights_[g] * (weight_memory - 1) + target) / weight_memory;
    weights_[g] = static_cast<std::uint32_t>(
        std::clamp(weight, double{min_weight}, double{max_weight}));
  }
#endif
}

std::int64_t SpeculativeParts::guessed_start(TableDecoder& decoder, std::size_t p,
                                             const Chain& exact,
                                             const unsigned char* start) const {
  const std::size_t part_length = share_begin_[p + 1] - share_begin_[p];
  const std::int64_t nominal =
      static_cast<std::int64_t>(exact.window.next + share_begin_[p] - start) * 8;
  const auto part_bits = static_cast<std::int64_t>(part_length) * 8;
  const std::int64_t period =
      start_period(decoder.tables().code_length_divisor(), part_bits, wide_period_);
  const std::int64_t exact_position = exact.window.position(start);
  const std::int64_t guess = nominal + ((exact_position - nominal) % period + period) % period;
  TOLVEX_CHECK(guess >= nominal && guess <= nominal + part_bits / 4);
  return guess;
}

void SpeculativeParts::set_up(TableDecoder& decoder, Part* parts, std::size_t p,
                              std::size_t count, const Chain& exact, const unsigned char* start,
                              const unsigned char* end, std::size_t room) {
  const std::size_t part_length = share_begin_[p + 1] - share_begin_[p];
  Part& part = parts[p];
  part.out_begin = output_.get() + p * part_stride;
  part.out_end = part.out_begin + room;
  // A part runs on to where the next one starts, plus a refill.
  part.stop = p + 1 == count
                  ? end
                  : start + guessed_start(decoder, p + 1, exact, start) / 8 +
                        refill_load + refill_step;
  part.going = true;
  part.expanded_upto = part.out_begin;
  if (expanded_)
    part.expanded_begin = part.expanded_end =
        expanded_.get() + (set_ * groups_ * part_count + p) * expanded_stride;
  const auto part_bits = static_cast<std::int64_t>(2 * part_length + refill_load + refill_step) * 8;
  // Marks far enough apart that the log holds them all, the unkept slot too.
  const std::int64_t log_room = checkpoint_capacity - 4;
  part.log = {checkpoints_.get() + p * checkpoint_capacity, 0, 0,
              std::max(min_checkpoint_spacing, (part_bits + log_room - 1) / log_room), start,
              part.out_begin};
  if (p == 0) {
    part.chain = exact;
  } else {
    const std::int64_t guess = guessed_start(decoder, p, exact, start);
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

void SpeculativeParts::run(TableDecoder& decoder, Part* parts, const unsigned char* end,
                           StallNotes* notes) {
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
      if (stalled & (1u << p)) parts[p].going = decoder.get_past_stall(parts[p].chain, end, notes);
    }
  }
  // Each on alone to the end of its part.
  for (std::size_t p = 0; p < part_count; ++p) {
    Part& part = parts[p];
    if (part.going)
      decoder.run_alone(part.chain, part.stop, part.out_end,
                        static_cast<std::uint64_t>(part.out_end - part.chain.out), notes);
    TOLVEX_CHECK(part.chain.out <= part.out_end && part.chain.window.next <= end);
  }
}

const Checkpoint* SpeculativeParts::meet(TableDecoder& decoder, Part& exact, const Part& guessed,
                                         const unsigned char* start, const unsigned char* end,
                                         StallNotes* notes) {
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
    if (!decoder.step_toward(exact.chain, checkpoint->position, start, end, exact.out_end, notes))
      return nullptr;
  }
  return nullptr;
}

std::uint64_t SpeculativeParts::decode(TableDecoder& decoder, Chain& chain,
                                       const unsigned char* start, const unsigned char* end,
                                       std::uint64_t remaining, DecodedOutput& output,
                                       std::size_t groups, PartWorkers* workers,
                                       Beside beside) {
  TOLVEX_CHECK(groups >= 1 && groups <= groups_ && (groups == 1 || workers != nullptr) &&
               remaining >= 1);
  const std::size_t count = groups * part_count;
  const std::size_t room = part_room(count, remaining);
  if (groups > 1) {
    // The groups expand into the other set of buffers, once nothing of it
    // is still to be written from there.
    set_ = (set_ + 1) % OutputWriter::set_count;
    output.release(set_);
  }
  lay_out(groups, static_cast<std::size_t>(end - chain.window.next));
  Part parts[max_parts];
  for (std::size_t p = 0; p < count; ++p)
    set_up(decoder, parts, p, count, chain, start, end, room);
  Join join{decoder, parts, count, start, end, output, parts[0].out_begin};
  if (groups == 1) {
    run(decoder, parts, end);
  } else {
    // The groups only read the tables; what they stalled on is built and
    // linked once they are all done. Each group also joins its own parts as
    // far as it can, and expands their output; the calling thread, its own
    // groups done, joins the groups in order as they end.
    struct Round {
      SpeculativeParts& self;
      Join& join;
      Beside beside;
      std::atomic<bool> done[max_groups];
      std::int64_t nanos[max_groups];  // each group's time on its thread
    } round{*this, join, beside, {}, {}};
    auto run_group = [](void* context, std::size_t group) {
      auto& r = *static_cast<Round*>(context);
      const Join& j = r.join;
      if (group == j.groups()) {
        r.beside.run(r.beside.context);
        return;
      }
      const auto began = std::chrono::steady_clock::now();
      Part* const group_parts = j.parts + group * part_count;
      StallNotes* const notes = &r.self.notes_[group];
      run(j.decoder, group_parts, j.end, notes);
      for (std::size_t p = 0; p + 1 < part_count; ++p)
        group_parts[p].met =
            meet(j.decoder, group_parts[p], group_parts[p + 1], j.start, j.end, notes);
      for (std::size_t p = 0; p < part_count; ++p) {
        Part& part = group_parts[p];
        part.expanded_end = DecodedOutput::expand_line_ends(
            part.out_begin, static_cast<std::size_t>(part.chain.out - part.out_begin),
            part.expanded_begin);
        part.expanded_upto = part.chain.out;
      }
      r.nanos[group] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count();
      r.done[group].store(true, std::memory_order_release);
    };
    auto join_ended_groups = [](void* context) {
      auto& r = *static_cast<Round*>(context);
      Join& j = r.join;
      auto ended = [&r](std::size_t group) {
        return spin_until([&] { return r.done[group].load(std::memory_order_acquire); });
      };
      // Part p is written once its group has ended, and met with part p + 1
      // once that part's group has ended too; the parts of groups that end
      // later are joined when all have.
      while (!j.ended) {
        const std::size_t group = j.next / part_count;
        const bool across = j.next + 1 < j.count && (j.next + 1) % part_count == 0;
        if (!ended(group) || (across && !ended(group + 1))) return;
        r.self.join_next(j, &r.self.notes_[j.groups()]);
      }
    };
    workers->run(run_group, &round, groups, join_ended_groups, beside.run != nullptr ? 1 : 0);
    for (std::size_t n = 0; n <= groups; ++n) decoder.apply(notes_[n]);
    weigh(groups, round.nanos);
    ++parts_coverage.grouped_runs;
  }
  while (!join.ended) join_next(join, nullptr);
  ++parts_coverage.runs;
  TOLVEX_CHECK(join.written <= count * room && join.written < remaining);
  chain = parts[join.next].chain;
  chain.out = nullptr;
  return join.written;
}

void SpeculativeParts::join_next(Join& join, StallNotes* notes) {
  Part* const parts = join.parts;
  const std::size_t p = join.next;
  // Within a group, its thread met the parts already.
  const bool met_by_group = join.groups() > 1 && (p + 1) % part_count != 0;
  const Checkpoint* met = p + 1 == join.count ? nullptr
                          : met_by_group
                              ? parts[p].met
                              : meet(join.decoder, parts[p], parts[p + 1], join.start, join.end,
                                     notes);
  join.written += static_cast<std::size_t>(parts[p].chain.out - join.from);
  write_joined(parts[p], join.from, join.output, set_);
  if (p + 1 < join.count) ++(met ? parts_coverage.met : parts_coverage.dropped)[p + 1];
  // A part never met, or met only far into it: from now on the guesses
  // line up codes of lengths sharing any divisor up to 12 too.
  if (p + 1 < join.count &&
      (met == nullptr || met->position - parts[p + 1].log.checkpoints[0].position > late_meeting))
    wide_period_ = true;
  if (met == nullptr) {
    join.ended = true;
    return;
  }
  join.from = parts[p + 1].out_begin + met->output;
  TOLVEX_CHECK(join.from <= parts[p + 1].chain.out);
  join.next = p + 1;
}

void SpeculativeParts::write_joined(const Part& part, const char* from, DecodedOutput& output,
                                    unsigned set) {
  if (from < part.expanded_upto) {
    // Where from lies in the expanded output: one more byte for every LF
    // before it.
    const char* const begin = part.out_begin;
    const auto offset = static_cast<std::size_t>((from - begin) + std::count(begin, from, '\n'));
    const auto expanded = static_cast<std::size_t>(part.expanded_end - part.expanded_begin);
    output.write_expanded(part.expanded_begin + offset, expanded - offset, set);
    from = part.expanded_upto;
  }
  output.write(from, static_cast<std::size_t>(part.chain.out - from));
}

}  // namespace tolvex
