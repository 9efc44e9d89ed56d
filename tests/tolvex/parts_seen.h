#pragma once
// What the guessed parts did during one in-process run, from the decoder's
// coverage counters.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>

#include "guessed_parts.h"

namespace tolvex_test {

// Rounds of parts (in more than one group, with the next block read beside
// the groups), expanded output written from where it lay and blocks
// gathered to free its buffers, later parts met, the most groups of one
// block (from the highest part that was met or dropped), for each part how
// often it was dropped, and the back-offs: begun, blocks on one chain for
// them, and ended by a round whose parts were met.
struct PartsSeen {
  std::uint64_t runs = 0;
  std::uint64_t grouped_runs = 0;
  std::uint64_t read_ahead_runs = 0;
  std::uint64_t pieces = 0;
  std::uint64_t gathered = 0;
  std::uint64_t met = 0;
  std::size_t groups = 0;
  std::uint64_t dropped[tolvex::max_parts] = {};
  std::uint64_t back_offs = 0;
  std::uint64_t quiet_blocks = 0;
  std::uint64_t resumed = 0;
  bool operator==(const PartsSeen&) const = default;
  std::uint64_t all_dropped() const {
    std::uint64_t total = 0;
    for (std::uint64_t count : dropped) total += count;
    return total;
  }
};

inline std::ostream& operator<<(std::ostream& os, const PartsSeen& seen) {
  return os << seen.runs << " rounds (" << seen.grouped_runs << " grouped), " << seen.met
            << " met, " << seen.all_dropped() << " dropped, " << seen.back_offs << " back-offs, "
            << seen.quiet_blocks << " quiet blocks, " << seen.resumed << " resumed";
}

inline PartsSeen parts_during(const std::function<void()>& run) {
  const tolvex::PartsCoverage before = tolvex::parts_coverage;
  const tolvex::OutputCoverage output_before = tolvex::output_coverage;
  run();
  const tolvex::PartsCoverage& after = tolvex::parts_coverage;
  PartsSeen seen;
  seen.runs = after.runs - before.runs;
  seen.grouped_runs = after.grouped_runs - before.grouped_runs;
  seen.read_ahead_runs = after.beside_runs - before.beside_runs;
  seen.back_offs = after.back_offs - before.back_offs;
  seen.quiet_blocks = after.quiet_blocks - before.quiet_blocks;
  seen.resumed = after.resumed - before.resumed;
  seen.pieces = tolvex::output_coverage.pieces - output_before.pieces;
  seen.gathered = tolvex::output_coverage.gathered - output_before.gathered;
  for (std::size_t p = 0; p < tolvex::max_parts; ++p) {
    seen.met += after.met[p] - before.met[p];
    seen.dropped[p] = after.dropped[p] - before.dropped[p];
    if (after.met[p] != before.met[p] || seen.dropped[p] != 0)
      seen.groups = p / tolvex::part_count + 1;
  }
  return seen;
}

}  // namespace tolvex_test
