/*
 * Decodes one stretch of buffered input in several parts at once, although only the first part's
 * starting state is known. The other parts start at guessed bit positions and log checkpoints;
 * where the exact chain reaches a checkpoint in the same state, the guessed output from there on
 * is right. decode() sets the parts up, runs them here or as pool jobs, joins them in order and
 * writes the result. Its buffers come from allocate(), which must have succeeded for at least as
 * many groups. BackOff suspends the attempt for some blocks when too few guesses pay off.
 */
#include "guessed_parts.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

#include "line_ends.h"
#include "text_reader.h"

namespace tolvex {

PartSettings part_settings;
PartsCoverage parts_coverage;

namespace {

static_assert((std::uint64_t{max_tables} << table_bits) <= 0xffffffffu,
              "table indexes fit a checkpoint");

// The settings as a run uses them: within the bounds its fields hold.
PartSettings bounded(PartSettings settings) {
  settings.parts_input = std::max<std::size_t>(settings.parts_input, refill_load + refill_step);
  // groups_worth divides by this value.
  settings.group_input = std::max<std::size_t>(settings.group_input, 1);
  // The upper bound keeps output offsets within the 32 bits of Checkpoint::output.
  settings.part_output = std::clamp<std::size_t>(settings.part_output, 2 * batch_output,
                                                 std::size_t{0xffffffffu} - 64);
  // set_up divides by the capacity less 4, so 5 is the smallest that leaves a divisor.
  settings.checkpoint_capacity = std::max<std::size_t>(settings.checkpoint_capacity, 5);
  settings.min_checkpoint_spacing = std::max<std::int64_t>(settings.min_checkpoint_spacing, 1);
  settings.longest_back_off = std::max(settings.longest_back_off, 1u);
  return settings;
}

}  // namespace

// Each refusal uses up one block of the wait: with waiting_ at 2, two calls return false and the
// third returns true.
bool BackOff::allows() {
  if (waiting_ == 0) return true;
  --waiting_;
  ++parts_coverage.quiet_blocks;
  return false;
}

// Judges a round by how many of its later parts met the exact chain early. Half is enough: of 3
// later parts, 2 on time pass (4 >= 3) and 1 does not (2 < 3). After a good round, poor ones in a
// row wait 1, 2, 4 blocks and so on, up to longest_back_off.
void BackOff::after_round(std::size_t later, std::size_t on_time) {
  if (later == 0) return;
  if (2 * on_time >= later) {
    if (backed_off_) ++parts_coverage.resumed;
    backed_off_ = false;
    next_wait_ = 1;
    return;
  }
  waiting_ = next_wait_;
  next_wait_ = std::min(2 * next_wait_, part_settings.longest_back_off);
  backed_off_ = true;
  ++parts_coverage.back_offs;
}

// The settings are copied once, so the buffer strides used by allocate() and set_up() agree even
// if part_settings changes later.
GuessedParts::GuessedParts() : settings_(bounded(part_settings)) {}

std::size_t GuessedParts::groups_worth(std::size_t input, std::uint64_t remaining,
                                       std::size_t groups) {
  // Zero means the parts are not worth running. Testing remaining for 0 first keeps remaining - 1
  // from wrapping, and dividing instead of multiplying input by room_per_input avoids an overflow.
  const PartSettings settings = bounded(part_settings);
  if (input < settings.parts_input || remaining == 0 || (remaining - 1) / room_per_input < input)
    return 0;
  // With parts_input 1000 and group_input 500, an input of 2100 bytes is worth 1 + 1100 / 500 = 3
  // groups, if the two limits allow them.
  return std::min({groups, max_groups, 1 + (input - settings.parts_input) / settings.group_input});
}

std::size_t GuessedParts::groups_of_a_block(std::size_t threads) {
  return groups_worth(text_streams::TextReader::block_size, ~std::uint64_t{0}, threads);
}

// Grows the buffers, never shrinks them. The new ones are held locally until all have been
// obtained, so a failure returns false and leaves the old buffers and groups_ usable.
bool GuessedParts::allocate(std::size_t groups) {
  groups = std::min(groups, max_groups);
  if (groups <= groups_) return true;
  const std::size_t parts = groups * part_count;
  const std::size_t part_stride = settings_.part_output + DecodedOutput::read_slack;
  // Twice the output, for the case that every byte is an LF and expands to two.
  const std::size_t expanded_stride = 2 * settings_.part_output + DecodedOutput::read_slack;
  std::unique_ptr<char[]> output(new (std::nothrow) char[parts * part_stride]);
  std::unique_ptr<char[]> expanded(
      groups > 1 ? new (std::nothrow) char[OutputWriter::set_count * parts * expanded_stride]
                 : nullptr);
  std::unique_ptr<Checkpoint[]> checkpoints(new (std::nothrow)
                                                Checkpoint[parts * settings_.checkpoint_capacity]);
  std::unique_ptr<StallNotes[]> notes(groups > 1 ? new (std::nothrow) StallNotes[parts] : nullptr);
  if (!output || !checkpoints || (groups > 1 && (!expanded || !notes))) return false;
  output_ = std::move(output);
  expanded_ = std::move(expanded);
  checkpoints_ = std::move(checkpoints);
  notes_ = std::move(notes);
  groups_ = groups;
  return true;
}

// Gives the bit position, counted from start, where part p begins to decode. It moves the part's
// even share of the input forward to the next position that differs from the exact one by a
// multiple of the period. With divisor 3 and a long enough part the period is 24: from exact
// position 5 and nominal 800 the guess is 821, as 816 = 34 * 24.
std::int64_t GuessedParts::guessed_start(std::size_t p, std::size_t count, std::size_t input,
                                         std::int64_t divisor, const Chain& exact,
                                         const unsigned char* start) {
  const std::size_t share = input * p / count;
  const auto part_bits = static_cast<std::int64_t>(input * (p + 1) / count - share) * 8;
  const std::int64_t nominal = static_cast<std::int64_t>(exact.window.next + share - start) * 8;
  // Codes whose lengths are multiples of 8 (literals) line up too.
  const std::int64_t period = std::lcm(divisor, std::int64_t{8}) * 4 <= part_bits
                                  ? std::lcm(divisor, std::int64_t{8})
                              : 4 * divisor <= part_bits ? divisor
                                                         : 1;
  const std::int64_t exact_position = exact.window.position(start);
  // The remainder is negative when the exact position lies before the nominal one; adding period
  // and reducing again brings it into 0 to period - 1.
  const std::int64_t guess = nominal + ((exact_position - nominal) % period + period) % period;
  TOLVEX_CHECK(guess >= nominal && guess <= nominal + part_bits / 4);
  return guess;
}

void GuessedParts::set_up(ChainDecoder& decoder, Part* parts, std::size_t p, std::size_t count,
                          std::int64_t divisor, const Chain& exact, const unsigned char* start,
                          const unsigned char* end, std::size_t room, bool noted) {
  const auto input = static_cast<std::size_t>(end - exact.window.next);
  const std::size_t part_length = input * (p + 1) / count - input * p / count;
  Part& part = parts[p];
  part.out_begin = output_.get() + p * (settings_.part_output + DecodedOutput::read_slack);
  part.out_end = part.out_begin + room;
  // A part runs on to where the next one starts, plus a refill.
  part.stop = p + 1 == count
                  ? end
                  : start + guessed_start(p + 1, count, input, divisor, exact, start) / 8 +
                        refill_load + refill_step;
  part.going = true;
  // Nothing is expanded yet. Unless run_group moves this on, write_joined sends the whole part as
  // plain bytes.
  part.expanded_upto = part.out_begin;
  if (noted) {
    // The offset uses groups_, the number allocated, and not this round's groups, so that the sets
    // keep their places when a round runs fewer.
    part.expanded_begin = part.expanded_end =
        expanded_.get() +
        (set_ * groups_ * part_count + p) * (2 * settings_.part_output + DecodedOutput::read_slack);
    part.notes = &notes_[p];
    part.notes->count = 0;
    part.notes->base = start;
  } else {
    part.notes = nullptr;
  }
  // Twice the share bounds the bits a part can cover, as it runs past its share to the next guess.
  // With a capacity of 1028 and 160000 bits, the spacing is at least 161023 / 1024 = 157, giving
  // at most 160000 / 157 + 1 = 1020 checkpoints.
  const auto part_bits = static_cast<std::int64_t>(2 * part_length + refill_load + refill_step) * 8;
  // Marks far enough apart that the log holds them all, the unkept slot too.
  const auto log_room = static_cast<std::int64_t>(settings_.checkpoint_capacity) - 4;
  part.log = {checkpoints_.get() + p * settings_.checkpoint_capacity,
              0,
              0,
              std::max(settings_.min_checkpoint_spacing, (part_bits + log_room - 1) / log_room),
              start,
              part.out_begin};
  if (p == 0) {
    part.chain = exact;
  } else {
    const std::int64_t guess = guessed_start(p, count, input, divisor, exact, start);
    BitWindow window{0, 0, start + guess / 8};
    // A guess inside a byte needs that byte's low bits dropped: 821 is byte 102 with 5 bits to
    // skip, which leaves 3 bits in the window and next at byte 103.
    if (const auto skip = static_cast<unsigned>(guess % 8); skip != 0) {
      window.bits = *window.next++ >> skip;
      window.count = 8 - skip;
    }
    // The first table is a guess as well; meet() compares tables, so a wrong one cannot pass as
    // exact.
    part.chain = {window, nullptr, decoder.context_cursor(part_guess)};
  }
  part.chain.out = part.out_begin;
  part.begin = part.log.mark = part.chain.window.position(start);
}

// Runs the group's parts side by side while each has room for a batch, then each by itself. Only
// the side-by-side rounds log checkpoints, as run_alone is not given the log.
void GuessedParts::run(ChainDecoder& decoder, Part* parts, const unsigned char* end, bool noted,
                       std::size_t capacity) {
  // Part p's stalls: noted beside other groups; else resolved here, a new
  // table assigned only on the exact chain (the group's first part, the
  // block's first group).
  auto stalls = [&](std::size_t p) { return Stalls{parts[p].notes, !noted && p == 0}; };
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
    // The smallest count bounds the round for all chains, since run_rounds checks neither input
    // nor output room. A part no longer going counts as 0 and ends the shared loop.
    for (std::size_t p = 0; p < part_count; ++p) batches = std::min(batches, batches_left(p));
    if (batches == 0) break;
    // Each log keeps a checkpoint at most per batch: room for them all.
    std::size_t log_room = capacity;
    for (std::size_t p = 0; p < part_count; ++p) {
      chains[p] = parts[p].chain;
      logs[p] = parts[p].log;
      // One slot stays free because run_rounds writes the entry at count before it decides whether
      // to keep it.
      log_room = std::min(log_room, capacity - 1 - logs[p].count);
    }
    if (log_room == 0) break;
    const unsigned stalled =
        run_rounds<part_count, true>(chains, decoder.entries(), std::min(batches, log_room), logs);
    for (std::size_t p = 0; p < part_count; ++p) {
      parts[p].chain = chains[p];
      parts[p].log = logs[p];
      TOLVEX_CHECK(logs[p].count < capacity);
      if (stalled & (1u << p))
        parts[p].going = decoder.get_past_stall(parts[p].chain, end, stalls(p));
    }
  }
  // Each on alone to the end of its part.
  for (std::size_t p = 0; p < part_count; ++p) {
    Part& part = parts[p];
    if (part.going)
      decoder.run_alone(part.chain, part.stop, part.out_end,
                        static_cast<std::uint64_t>(part.out_end - part.chain.out), stalls(p));
    TOLVEX_CHECK(part.chain.out <= part.out_end && part.chain.window.next <= end);
  }
}

// Looks for a checkpoint of guessed at which the exact chain has the same bit position and the
// same table; from equal states the same bits decode alike. It advances exact.chain on the way, so
// that part's output may grow. Null means the log ran out or the chain could not step on.
const Checkpoint* GuessedParts::meet(ChainDecoder& decoder, Part& exact, const Part& guessed,
                                     const unsigned char* start, const unsigned char* end,
                                     Stalls stalls) {
  const Checkpoint* checkpoint = guessed.log.checkpoints;
  const Checkpoint* const last = checkpoint + guessed.log.count;
  while (checkpoint != last) {
    const std::int64_t position = exact.chain.window.position(start);
    // Dropping these is final, as the exact chain only moves forward. With the chain at 1000, a
    // checkpoint at 990 is behind, and one at 1000 with another table is a different state.
    if (checkpoint->position < position ||
        (checkpoint->position == position && checkpoint->index != exact.chain.last.next_index())) {
      ++checkpoint;
      continue;
    }
    if (checkpoint->position == position) {
      TOLVEX_CHECK(guessed.log.out_base + checkpoint->output <= guessed.chain.out);
      return checkpoint;
    }
    if (!decoder.step_toward(exact.chain, checkpoint->position, start, end, exact.out_end, stalls))
      return nullptr;
  }
  return nullptr;
}

// What the jobs of one round share. It lives in decode's frame, so decode may not leave before the
// pool has finished.
struct GuessedParts::Round {
  ChainDecoder& decoder;
  Part* parts;
  std::size_t groups;
  const unsigned char* start;
  const unsigned char* end;
  std::size_t capacity;  // of each part's log
  Beside beside;
};

void GuessedParts::run_group(void* context, std::size_t g) {
  const Round& round = *static_cast<const Round*>(context);
  // The index after the last group stands for the beside job; decode starts that many jobs only
  // when beside.run is set.
  if (g == round.groups) {
    round.beside.run(round.beside.context);
    return;
  }
  Part* const parts = round.parts + g * part_count;
  run(round.decoder, parts, round.end, true, round.capacity);
  for (std::size_t p = 0; p < part_count; ++p) {
    Part& part = parts[p];
    // Expanding here spreads that work over the threads. Bytes that meet() adds to the part later
    // lie beyond expanded_upto and are written separately.
    part.expanded_end = text_streams::expand_all_line_ends(
        part.out_begin, static_cast<std::size_t>(part.chain.out - part.out_begin),
        part.expanded_begin);
    part.expanded_upto = part.chain.out;
  }
}

// Collects in learned the greatest common divisor of the distances between exact byte starts.
// Positions 100, 124 and 160 give gcd(0, 24) = 24, then gcd(24, 60) = 12. With fewer than two
// usable checkpoints learned stays as it was.
void GuessedParts::learn(const CheckpointLog& log, std::int64_t exact_from, unsigned main_tables,
                         std::int64_t& learned) {
  // A few byte starts a part are plenty: the differences of codes that are
  // not all of one length reach a divisor of 1 within a few.
  constexpr std::size_t samples = 64;
  std::int64_t reference = -1;
  for (std::size_t k = 0, seen = 0; k < log.count && seen < samples && learned != 1; ++k) {
    const Checkpoint& checkpoint = log.checkpoints[k];
    // Only a main table stands at a byte start; the others lie inside a code.
    if (checkpoint.position < exact_from || checkpoint.index >> table_bits >= main_tables) continue;
    if (reference < 0)
      reference = checkpoint.position;
    else
      learned = std::gcd(learned, checkpoint.position - reference);
    ++seen;
  }
}

// Returns the number of decoded bytes written, counted before line ends are expanded, and leaves
// chain at the last exact state, from which the caller goes on.
std::uint64_t GuessedParts::decode(ChainDecoder& decoder, Chain& chain, const unsigned char* start,
                                   const unsigned char* end, std::uint64_t remaining,
                                   DecodedOutput& output, std::size_t groups,
                                   text_streams::WorkPool* pool, Beside beside) {
  TOLVEX_CHECK(groups >= 1 && groups <= groups_ && (groups == 1 || pool != nullptr) &&
               remaining >= 1);
  const std::size_t count = groups * part_count;
  // Subtracting 1 keeps the parts together below remaining: with 1001 bytes left and 4 parts, each
  // has room for 250, 1000 in all.
  const auto room = static_cast<std::size_t>(
      std::min<std::uint64_t>(settings_.part_output, (remaining - 1) / count));
  const bool noted = groups > 1;
  if (noted) {
    // The groups expand into the next set of buffers, once nothing of it
    // is still to be written from there.
    set_ = (set_ + 1) % OutputWriter::set_count;
    output.release(set_);
  }
  const std::int64_t divisor =
      divisor_ != 0 ? divisor_ : std::int64_t{decoder.tables().code_length_divisor()};
  Part parts[max_parts];
  for (std::size_t p = 0; p < count; ++p)
    set_up(decoder, parts, p, count, divisor, chain, start, end, room, noted);

  // Stage 2: the groups, here or as jobs of the pool.
  Round round{decoder, parts, groups, start, end, settings_.checkpoint_capacity, beside};
  if (noted) {
    // This thread helps with the jobs. Some may still be running when help() returns false, hence
    // the waits in the join.
    pool->start(run_group, &round, groups + (beside.run != nullptr ? 1 : 0));
    while (pool->help()) {
    }
  } else {
    run(decoder, parts, end, false, settings_.checkpoint_capacity);
  }

  // Stage 3: the join, in part order. Part next is exact from its met
  // checkpoint on (part 0 from its start).
  std::int64_t exact_from[max_parts];
  // The largest value marks a part as not met, so that none of its positions count as exact.
  std::fill(exact_from, exact_from + count, std::numeric_limits<std::int64_t>::max());
  exact_from[0] = std::numeric_limits<std::int64_t>::min();
  std::size_t next = 0;
  std::size_t on_time = 0;
  const char* from = parts[0].out_begin;
  std::uint64_t written = 0;
  try {
    for (;;) {
      if (noted) pool->wait(next / part_count);
      const Checkpoint* met = nullptr;
      const bool last = next + 1 == count;
      if (!last) {
        if (noted) pool->wait((next + 1) / part_count);
        // This must come before the part is written, because stepping toward a checkpoint can add
        // to its output.
        met = meet(decoder, parts[next], parts[next + 1], start, end, {parts[next].notes, true});
      }
      written += static_cast<std::size_t>(parts[next].chain.out - from);
      write_joined(parts[next], from, output, set_);
      if (last) break;
      ++(met ? parts_coverage.met : parts_coverage.dropped)[next + 1];
      // Without a meeting nothing ties the later parts to the exact chain, so their output is
      // dropped and decoding resumes from this part's end.
      if (met == nullptr) break;
      on_time += met->position - parts[next + 1].begin <= on_time_bits;
      exact_from[next + 1] = met->position;
      // The guessed part's bytes before the checkpoint are skipped; the part before it has already
      // supplied that text.
      from = parts[next + 1].out_begin + met->output;
      ++next;
    }
  } catch (...) {
    // A failed write ends the program: not while the groups use this frame.
    if (noted) pool->finish();
    throw;
  }
  if (noted) {
    pool->finish();
    // The notes are applied only once every job has ended, because the jobs share this decoder.
    // Each part's exact_from goes along, so that stalls on a wrong guess can be told from exact
    // ones.
    for (std::size_t p = 0; p < count; ++p) decoder.apply(notes_[p], exact_from[p]);
    ++parts_coverage.grouped_runs;
  }
  ++parts_coverage.runs;
  if (beside.run != nullptr) ++parts_coverage.beside_runs;
  // The next round's divisor: that of this round's exact byte starts.
  std::int64_t learned = 0;
  for (std::size_t p = 0; p <= next; ++p)
    learn(parts[p].log, exact_from[p], decoder.tables().main_tables(), learned);
  // A round that learned nothing keeps the earlier divisor.
  if (learned != 0) divisor_ = learned;
  back_off_.after_round(count - 1, on_time);
  TOLVEX_CHECK(written <= count * room && written < remaining);
  chain = parts[next].chain;
  // The pointer led into a part's buffer, which the next round reuses.
  chain.out = nullptr;
  return written;
}

void GuessedParts::write_joined(const Part& part, const char* from, DecodedOutput& output,
                                unsigned set) {
  if (from < part.expanded_upto) {
    // Where from lies in the expanded output: one more byte for every LF
    // before it.
    const char* const begin = part.out_begin;
    // In "ab\ncd" the d is at offset 4 with one LF before it, so it stands at 5 once the LF takes
    // two bytes.
    const auto offset = static_cast<std::size_t>((from - begin) + std::count(begin, from, '\n'));
    const auto expanded = static_cast<std::size_t>(part.expanded_end - part.expanded_begin);
    output.write_expanded(part.expanded_begin + offset, expanded - offset, set);
    from = part.expanded_upto;
  }
  // What is left is the output added after the expansion, or everything from the given start when
  // the part was not expanded.
  output.write(from, static_cast<std::size_t>(part.chain.out - from));
}

}  // namespace tolvex
