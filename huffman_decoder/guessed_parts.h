#pragma once
// Guessed parts: a buffered block decoded in several parts at once.
//
// Each lookup waits on the one before it, so one chain leaves the processor
// mostly idle. A round cuts the block in parts of equal input (stage 1,
// set_up): the first starts from the exact state, each later one from a
// guessed state at its part's start. Parts run part_count at a time,
// interleaved, as a group (stage 2, run): one group on the calling thread,
// or one on each thread of the pool; each part records checkpoints. Then
// the calling thread joins them in order (stage 3): the exact chain of part
// c steps on past its own part until it stands on a checkpoint of part
// c + 1 (same bit position, same table); from there part c + 1's output is
// the exact output and its chain the exact chain. A part that is never met
// is dropped, and the rest of the block is left to one chain.
// huffman_decoder/README.md states why the joined output is exact.
//
// Where the parts start depends only on the block, the tables and what
// earlier blocks showed (the learned divisor and the back-off), never on
// a clock: a run decodes the same parts, meets and drops them alike, on
// any machine.
//
// Guessed start: at a bit position congruent to the exact chain's position
// modulo a period, the code length divisor and 8 (for literals) both divide.
// The divisor is that of the differences between the byte starts that the
// exact chains of the round before passed (before any round, that of every
// code length the trees can need). Codes of one length, or of lengths with
// a common divisor, then line up from the start; other codes resynchronise
// by themselves, and checkpoints over the whole part let the join find the
// point wherever it lies.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chain_decoder.h"
#include "decoded_output.h"
#include "work_pool.h"

namespace tolvex {

// The thresholds of the schedule: settings of the running process, so that
// a test or the fuzz target can make inputs of a few KiB take the paths of
// large ones. Set them before a run starts.
struct PartSettings {
  std::size_t parts_input = 16 * 1024;         // input a block needs for one group of parts
  std::size_t group_input = 32 * 1024;         // input each further group needs
  std::size_t part_output = 512 * 1024;        // a part's output buffer (below 2^32)
  std::size_t checkpoint_capacity = 8192 + 4;  // a part's log (5 and up)
  std::int64_t min_checkpoint_spacing = 64;    // bits between checkpoints at least
  unsigned table_pool = max_tables;            // decoding tables allocated (256 and up)
  unsigned longest_back_off = 64;              // blocks on one chain after poor rounds, at most
};
extern PartSettings part_settings;

// Work run beside the groups of a round, as one more job (none: run null).
struct Beside {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
};

// Near the end of the stream the parts' rooms shrink with the bytes still
// to go, and a part that fills its room before its end is never met. So
// parts run only while those bytes are at least this many times the
// buffered input (English text gives 2 to 3 bytes a byte).
constexpr std::uint64_t room_per_input = 3;
// Parts decoded at once in one thread, a group. Measured on English text:
// four are a fifth faster than two; three and five are close to four, six
// is slower.
constexpr std::size_t part_count = 4;
// Groups of one block at most: one for each thread that decodes.
constexpr std::size_t max_groups = 16;
constexpr std::size_t max_parts = max_groups * part_count;
// The context byte a guessed part starts after.
constexpr unsigned part_guess = ' ';

// What the rounds did, for tests and the fuzz run's report; counted by the
// calling thread. A round's later parts are each met, dropped (the first
// one never met), or left (after a drop).
struct PartsCoverage {
  std::uint64_t runs = 0;          // rounds
  std::uint64_t grouped_runs = 0;  // of them, on several threads
  std::uint64_t beside_runs = 0;   // of them, with the next block read beside
  std::uint64_t met[max_parts] = {};
  std::uint64_t dropped[max_parts] = {};
  std::uint64_t back_offs = 0;     // rounds after which guessing stopped for a while
  std::uint64_t quiet_blocks = 0;  // blocks decoded on one chain for a back-off
  std::uint64_t resumed = 0;       // rounds after a back-off whose parts were met again
};
extern PartsCoverage parts_coverage;

// A part met within this many bits of its start is met on time: the exact
// chain stepped a lookup at a time over little of it.
constexpr std::int64_t on_time_bits = 8192;

// After a round with fewer than half its later parts met on time, the next
// blocks go on one chain, a number that doubles with each such round up to
// longest_back_off; a round with half or more met on time ends the
// back-off. Counts, not times, decide.
class BackOff {
 public:
  // Whether the next block may be decoded in parts; counts it off otherwise.
  bool allows();
  // After a round of later parts of which on_time were met on time.
  void after_round(std::size_t later, std::size_t on_time);

 private:
  unsigned waiting_ = 0;    // blocks still to decode on one chain
  unsigned next_wait_ = 1;  // blocks of the next back-off
  bool backed_off_ = false;
};

// One part of a block.
struct Part {
  Chain chain;
  const unsigned char* stop = nullptr;  // its own input ends here (plus a refill)
  char* out_begin = nullptr;            // its output buffer
  char* out_end = nullptr;
  std::int64_t begin = 0;       // its first bit position
  CheckpointLog log;            // states it passed, for the part before to meet
  StallNotes* notes = nullptr;  // its stalls, when run beside other groups
  bool going = true;            // false once a stall could not be resolved
  // Run in a group of several: its output up to expanded_upto, expanded
  // (text_streams::expand_all_line_ends) by the thread that decoded it, so that
  // the joining thread hands it to the output, which writes it from where
  // it lies.
  const char* expanded_upto = nullptr;
  char* expanded_begin = nullptr;
  char* expanded_end = nullptr;
};

class GuessedParts {
 public:
  GuessedParts();

  // The groups of parts that pay on input bytes of buffered input with
  // remaining bytes of output to go (room_per_input times input at least),
  // at most groups; 0 where none does.
  static std::size_t groups_worth(std::size_t input, std::uint64_t remaining, std::size_t groups);
  // The groups of a whole input block on threads threads: the most threads
  // that ever decode at once.
  static std::size_t groups_of_a_block(std::size_t threads);
  // The buffers of groups groups (at most max_groups); false without memory
  // for them, the buffers of fewer kept. Buffers that grow are had anew: no
  // byte of them may still be due to the output (DecodedOutput::release).
  bool allocate(std::size_t groups);
  std::size_t groups() const { return groups_; }
  // A part's output buffer (part_output bytes), for decoding without parts.
  char* buffer() const { return output_.get(); }
  std::size_t part_output() const { return settings_.part_output; }

  // One round: decodes the input from chain (exact) up to end in groups
  // groups of parts (one group on this thread, or each a job of pool; with
  // beside.run, one more job runs it), writes the joined output to output,
  // moves chain to where the exact decoding stands and returns the bytes
  // written, fewer than remaining, the bytes of output still to go. start
  // is the block's first byte. How many parts were met moves the back-off.
  std::uint64_t decode(ChainDecoder& decoder, Chain& chain, const unsigned char* start,
                       const unsigned char* end, std::uint64_t remaining, DecodedOutput& output,
                       std::size_t groups, text_streams::WorkPool* pool, Beside beside = {});
  // Whether the next block may be decoded in parts (BackOff::allows).
  bool may_guess() { return back_off_.allows(); }

  // The divisor that the guesses use, learned from earlier rounds (0: none
  // yet, the trees' divisor stands).
  std::int64_t learned_divisor() const { return divisor_; }

 private:
  struct Round;
  // The bit position (from start) where part p of count starts, over input
  // bytes from the exact chain's next byte: at or after its share's first
  // byte, congruent to exact's position modulo the divisor.
  static std::int64_t guessed_start(std::size_t p, std::size_t count, std::size_t input,
                                    std::int64_t divisor, const Chain& exact,
                                    const unsigned char* start);
  void set_up(ChainDecoder& decoder, Part* parts, std::size_t p, std::size_t count,
              std::int64_t divisor, const Chain& exact, const unsigned char* start,
              const unsigned char* end, std::size_t room, bool noted);
  // Runs a group of part_count parts, interleaved, each until its stop or its
  // room.
  static void run(ChainDecoder& decoder, Part* parts, const unsigned char* end, bool noted,
                  std::size_t capacity);
  // Steps the exact part on until it stands on a checkpoint of guessed;
  // returns that checkpoint, or nullptr when it is never met.
  static const Checkpoint* meet(ChainDecoder& decoder, Part& exact, const Part& guessed,
                                const unsigned char* start, const unsigned char* end,
                                Stalls stalls);
  // The group job: runs group g of round and expands its parts' output.
  static void run_group(void* round, std::size_t g);
  // Writes part's output from from on (an LF as CR LF) to output: the part
  // of it that its thread expanded, as expanded (left where it is, in set),
  // and the rest as decoded.
  static void write_joined(const Part& part, const char* from, DecodedOutput& output, unsigned set);
  // Narrows learned (0: nothing yet) to the divisor of the differences
  // between the byte starts in log from bit position exact_from on, where
  // its chain was exact.
  static void learn(const CheckpointLog& log, std::int64_t exact_from, unsigned main_tables,
                    std::int64_t& learned);

  PartSettings settings_;
  std::unique_ptr<char[]> output_;  // part_stride bytes per part
  // expanded_stride bytes per part in each of the output's sets of buffers:
  // the groups expand into the set after the last round's.
  std::unique_ptr<char[]> expanded_;
  std::unique_ptr<Checkpoint[]> checkpoints_;  // checkpoint_capacity per part
  std::unique_ptr<StallNotes[]> notes_;        // one per part
  std::size_t groups_ = 0;                     // groups the buffers hold
  std::int64_t divisor_ = 0;                   // 0: none learned yet
  BackOff back_off_;
  unsigned set_ = 0;  // the set of expanded buffers the last round used
};

}  // namespace tolvex
