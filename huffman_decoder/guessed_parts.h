#pragma once
// Speculative parts: a buffered block decoded in several parts at once.
//
// Each lookup waits on the one before it, so one chain leaves the processor
// mostly idle. The block is cut in parts: the first decodes from the exact
// state, each later one from a guessed state at its part's start, recording
// checkpoints as it goes. The parts run in groups of part_count, a group's
// lookups in turn (run_rounds), one group on each thread that decodes
// (PartWorkers), each group's share of the block in proportion to the
// speed its thread showed in the rounds before (lay_out, weigh). Then the
// parts are joined in order: the exact chain of part c steps on past its
// own part until it stands on a checkpoint of part c + 1 (same bit
// position, same table); from there part c + 1's output is
// the exact output and its chain the exact chain. A part that is never met
// is dropped, and decoding goes on from where the exact chain stands. The
// interface for other schedules: set_up a part (the first from the exact
// chain, the others from guessed starts), run parts (each records its
// checkpoints), meet each part with the one after it, in order. Tables are
// built and links made on first use; with more than one group the groups
// only read them and note their stalls, and the tables are built and linked
// for the notes after the groups are done. The join runs on the calling
// thread: while groups still run, on the groups that have ended, in order,
// with the tables only read; the rest once all have ended.
//
// Why this is exact:
// 1. Decoding is a function of the state alone: from bit position p with
//    table t (a context's tree, a node inside a code, or bits into a literal;
//    one table for all contexts with equal trees), the bytes that follow and
//    every later state depend only on the input bits from p on. Tables are
//    built and links made lazily, but an entry never changes what it
//    decodes: a stall resolved by the tree walk writes the same byte as the
//    entry built later would. So the groups' runs, which see the tables as
//    they stood before the block, decode what one thread would have, and
//    checkpoints of every group name tables of the one decoder.
// 2. A chain started from an exact state passes only exact states. The
//    chain of part 0 starts from the exact state; after a join so does the
//    chain of the part that was met.
// 3. step_toward moves an exact chain so that it stands on every exact
//    state at or before the next checkpoint's position that a checkpoint can
//    hold (a byte start or a link's end): it takes a whole lookup only when
//    it ends at or before that position, else one byte, and a link whole
//    (no byte starts inside it). A checkpoint passed without a match is not
//    an exact state (positions of exact states strictly increase, one state
//    per position), so it is rightly skipped.
// 4. So when the exact chain stands on a checkpoint (p, t) of part c + 1,
//    that part passed the exact state at p: by 1 its output from the
//    checkpoint's offset on, and its final chain, are the exact ones.
// 5. Every part writes at most its room into its own buffer, and n parts
//    with R bytes still to decode have a room of at most (R - 1) / n bytes
//    (part_room): the joined output never reaches the output count, whose
//    last byte is always left to the bit-by-bit reader.
// 6. Every chain refills only while 8 bytes are buffered at its next byte
//    (batches_that_fit, step_toward) and walks only up to the buffered end:
//    nothing is read that decoding does not need, and the end of input is
//    met by the bit-by-bit reader at the very bit where it would be anyway.
// 7. Fields: positions are bits from the block's start in 64 bits; output
//    offsets stay below part_output (32 bits); table indexes below
//    max_tables << table_bits (32 bits); a log keeps at most
//    checkpoint_capacity - 1 checkpoints, its spacing set from the part's
//    length. Debug and fuzz builds check each of these.
//
// Guessed start: a part starts at a bit position congruent to the exact
// chain's position modulo a period that the code length divisor (every
// byte's code length is a multiple of it) and 8 divide, so that codes of
// one length, and of lengths that are multiples of 8 however they are
// mixed, line up from the start. Once a part has been dropped or met only
// far into it, the period
// is a multiple of 27720 = lcm(1..12) as well where the part is long enough:
// codes whose lengths in use share a divisor up to 12 line up too. Other
// codes resynchronise by themselves, and checkpoints over the whole part let
// the join find the point wherever it lies. A small period keeps a group's
// parts of equal length, so that they run at once to their ends. Where the
// shares fall (from the threads' times) moves only the guesses, never a
// byte: a part's output is used only from a state the exact chain met (4).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoded_output.h"
#include "part_workers.h"
#include "table_decoder.h"

namespace tolvex {

#if defined(DOSTEXT_FUZZ_BUILD)
// Small parts, so that fuzz inputs of a few KiB are decoded in parts too.
constexpr std::size_t parts_input = 256;
constexpr std::size_t group_input = 256;
constexpr std::size_t part_output = 1024;
constexpr std::int64_t min_checkpoint_spacing = 8;
// Most fuzz inputs are one block: it goes on several threads at once, with
// the tables built as the groups stall on them.
constexpr bool main_tables_first = false;
#else
// The input one group of parts needs at least, the input each further group
// needs (enough to pay for handing it to another thread), and each part's
// output buffer.
constexpr std::size_t parts_input = 16 * 1024;
constexpr std::size_t group_input = 32 * 1024;
constexpr std::size_t part_output = 512 * 1024;
constexpr std::int64_t min_checkpoint_spacing = 64;
// Before the first block on several threads, the main tables are built on
// all of them: threads that share the tables cannot build, and would walk
// every byte of an unbuilt one.
constexpr bool main_tables_first = true;
#endif
// Near the end of the stream the parts' rooms shrink with the bytes still
// to go, and a part that fills its room before its end is never met. So
// parts run only while those bytes are at least this many times the
// buffered input (English text gives 2 to 3 bytes a byte): the block where
// the stream ends mostly goes on one chain.
constexpr std::uint64_t room_per_input = 3;
// Parts decoded at once in one thread, a group. Measured on English text:
// four are a fifth faster than two; three and five are close to four, six
// is slower.
constexpr std::size_t part_count = 4;
// Groups of one block at most: one for each thread that decodes.
constexpr std::size_t max_groups = 16;
constexpr std::size_t max_parts = max_groups * part_count;
// A group's share of a block goes with its weight. Threads run at speeds
// that differ for long stretches, and a round lasts as long as its slowest
// group: after each round, a weight moves halfway (weight_memory 2) toward
// its thread's speed relative to the others', within bounds that keep
// neighbouring shares alike enough for the guesses' periods and the logs'
// spacing.
constexpr std::uint32_t even_weight = 1024;
constexpr std::uint32_t min_weight = even_weight / 2;
constexpr std::uint32_t max_weight = even_weight * 3 / 2;
constexpr double weight_memory = 2;
#if defined(DOSTEXT_FUZZ_BUILD)
constexpr std::size_t checkpoint_capacity = 1024 + 4;
#else
constexpr std::size_t checkpoint_capacity = 8192 + 4;
#endif
// The context byte a guessed part starts after.
constexpr unsigned part_guess = ' ';

// How often blocks were decoded in parts (in more than one group, and with
// work beside the groups), and for each later part how often it was met or
// dropped (never met), for tests and the fuzz run's report. Counted by the
// thread that joins.
struct PartsCoverage {
  std::uint64_t runs = 0;
  std::uint64_t grouped_runs = 0;
  std::uint64_t beside_runs = 0;         // rounds with a read beside their groups
  std::uint64_t writer_beside_runs = 0;  // of which the writing thread made the read
  std::uint64_t met[max_parts] = {};
  std::uint64_t dropped[max_parts] = {};
};
extern PartsCoverage parts_coverage;

// One part of a block.
struct Part {
  Chain chain;
  const unsigned char* stop = nullptr;  // its own input ends here (plus a refill)
  char* out_begin = nullptr;            // its output buffer
  char* out_end = nullptr;
  CheckpointLog log;                    // states it passed, for the part before to meet
  bool going = true;                    // false once a stall could not be resolved
  // Run in a group of several and not its group's last: where it met the
  // next part (nullptr: never), found by the thread that ran the group.
  const Checkpoint* met = nullptr;
  // Run in a group of several: its output up to expanded_upto, expanded
  // (DecodedOutput::expand_line_ends) by the thread that decoded it, so that
  // the joining thread hands it to the output, which writes it from where
  // it lies, without touching the decoded bytes, whose cache lines the
  // decoding thread is about to write again.
  const char* expanded_upto = nullptr;
  char* expanded_begin = nullptr;
  char* expanded_end = nullptr;
};

class SpeculativeParts {
 public:
  // The groups of parts that pay on input bytes of buffered input with
  // remaining bytes of output to go (room_per_input times input at least),
  // at most groups; 0 where none does.
  static std::size_t groups_worth(std::size_t input, std::uint64_t remaining,
                                  std::size_t groups);
  // The bytes each of count parts may write: part_output at most, and all
  // count of them fewer than remaining.
  static std::size_t part_room(std::size_t count, std::uint64_t remaining);
  // The groups of a whole input block on threads threads: the most threads
  // that ever decode at once.
  static std::size_t groups_of_a_block(std::size_t threads);
  // The buffers of groups groups (at most max_groups); false without memory
  // for them, the buffers of fewer kept. Buffers that grow are had anew: no
  // byte of them may still be due to the output (DecodedOutput::release).
  bool allocate(std::size_t groups);
  std::size_t groups() const { return groups_; }
  // A part's output buffer, for decoding without parts.
  char* buffer() const { return output_.get(); }

  // Decodes the input from chain (exact) up to end in groups groups of parts
  // (one group in this thread, or each on a thread of workers),
  // writes the joined output to output, moves chain to where the exact
  // decoding stands and returns the bytes written, fewer than remaining,
  // the bytes of output still to go. start is the block's first byte. With
  // several groups, beside.run (if any) is called once, on a worker done
  // with its own group (the calling thread joins), and has returned when
  // decode does.
  std::uint64_t decode(TableDecoder& decoder, Chain& chain, const unsigned char* start,
                       const unsigned char* end, std::uint64_t remaining,
                       DecodedOutput& output, std::size_t groups, PartWorkers* workers,
                       Beside beside = {});

  // Cuts input bytes from the exact chain's next byte into the shares of
  // groups groups, each in proportion to its weight, and each group's share
  // into part_count equal ones (share_begin).
  void lay_out(std::size_t groups, std::size_t input);
  // After a round of groups groups that took nanos each: moves each group's
  // weight toward the speed its thread showed, relative to the others'.
  void weigh(std::size_t groups, const std::int64_t* nanos);
  // Where part p of the laid out parts has its share, in bytes from the
  // exact chain's next byte; share_begin(count) is where the last one ends.
  std::size_t share_begin(std::size_t p) const { return share_begin_[p]; }
  // The bit position (from start) where part p of the laid out parts
  // starts: at or after its share's first byte, congruent to exact's
  // position modulo the start period.
  std::int64_t guessed_start(TableDecoder& decoder, std::size_t p, const Chain& exact,
                             const unsigned char* start) const;
  // Sets up part p of the count laid out parts over the input from exact's
  // position to end, to write room bytes at most (part_room: part_output at most).
  void set_up(TableDecoder& decoder, Part* parts, std::size_t p, std::size_t count,
              const Chain& exact, const unsigned char* start, const unsigned char* end,
              std::size_t room);
  // Runs a group of part_count parts, interleaved, each until its stop or its
  // room. With notes, the tables are only read and the stalls noted there.
  static void run(TableDecoder& decoder, Part* parts, const unsigned char* end,
                  StallNotes* notes = nullptr);
  // Steps the exact part on until it stands on a checkpoint of guessed;
  // returns that checkpoint, or nullptr when it is never met. With notes,
  // the tables are only read. Run on a part not yet known to be exact, it
  // gives what it would once that part is known to be (its chain is then
  // the exact chain, and stepping is a function of the chain alone).
  static const Checkpoint* meet(TableDecoder& decoder, Part& exact, const Part& guessed,
                                const unsigned char* start, const unsigned char* end,
                                StallNotes* notes = nullptr);

 private:
  // Where the join of one block's parts stands.
  struct Join {
    TableDecoder& decoder;
    Part* parts;
    std::size_t count;   // parts, part_count in each group
    const unsigned char* start;
    const unsigned char* end;
    DecodedOutput& output;
    const char* from;    // where the joined output of part next starts
    std::size_t next = 0;  // the part to write next
    std::uint64_t written = 0;
    bool ended = false;  // the last part is written, or one never met
    std::size_t groups() const { return count / part_count; }
  };
  // Writes part join.next from join.from on, meets it with the part after it
  // (with notes, the tables are only read) and moves join on to that part,
  // or ends it.
  void join_next(Join& join, StallNotes* notes);
  // Writes part's output from from on (an LF as CR LF) to output: the part
  // of it that its thread expanded, as expanded (left where it is, in set),
  // and the rest as decoded.
  static void write_joined(const Part& part, const char* from, DecodedOutput& output,
                           unsigned set);

  std::unique_ptr<char[]> output_;              // part_stride bytes per part
  // expanded_stride bytes per part in each of the output's sets of buffers:
  // the groups expand into the set after the last round's.
  std::unique_ptr<char[]> expanded_;
  std::unique_ptr<Checkpoint[]> checkpoints_;   // checkpoint_capacity per part
  std::unique_ptr<StallNotes[]> notes_;         // one per group, and the joining thread's
  std::size_t groups_ = 0;                      // groups the buffers hold
  bool wide_period_ = false;  // set once a later part was met late or never
  std::size_t share_begin_[max_parts + 1] = {};
  // Each group's weight, even_weight for a thread of average speed.
  std::array<std::uint32_t, max_groups> weights_ = [] {
    std::array<std::uint32_t, max_groups> even;
    even.fill(even_weight);
    return even;
  }();
#if defined(DOSTEXT_FUZZ_BUILD)
  std::size_t rounds_ = 0;  // rounds on several threads so far
#endif
  unsigned set_ = 0;          // the set of expanded buffers the last round used
};

}  // namespace tolvex
