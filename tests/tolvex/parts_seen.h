#pragma once
// What the guessed parts did during one in-process run, from the decoder's
// coverage counters.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "guessed_parts.h"

namespace tolvex_test {

// Blocks decoded in parts (in more than one group, with the next block read
// beside the groups), expanded output written from where it lay and blocks
// gathered to free its buffers, later parts met, the
// most groups of one block (from the highest part that was met or dropped),
// and for each part how often it was dropped.
struct PartsSeen {
  std::uint64_t runs = 0;
  std::uint64_t grouped_runs = 0;
  std::uint64_t read_ahead_runs = 0;
  std::uint64_t writer_read_ahead_runs = 0;  // of those, read by the writing thread
  std::uint64_t pieces = 0;
  std::uint64_t gathered = 0;
  std::uint64_t met = 0;
  std::size_t groups = 0;
  std::uint64_t dropped[tolvex::max_parts] = {};
  std::uint64_t all_dropped() const {
    std::uint64_t total = 0;
    for (std::uint64_t count : dropped) total += count;
    return total;
  }
};

inline PartsSeen parts_during(const std::function<void()>& run) {
  const tolvex::PartsCoverage before = tolvex::parts_coverage;
  const tolvex::OutputCoverage output_before = tolvex::output_coverage;
  run();
  const tolvex::PartsCoverage& after = tolvex::parts_coverage;
  PartsSeen seen;
  seen.runs = after.runs - before.runs;
  seen.grouped_runs = after.grouped_runs - before.grouped_runs;
  seen.read_ahead_runs = after.beside_runs - before.beside_runs;
  seen.writer_read_ahead_runs = after.writer_beside_runs - before.writer_beside_runs;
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
