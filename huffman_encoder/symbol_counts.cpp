#include "symbol_counts.h"

namespace huffman_encoder {

unsigned count_pairs(std::uint32_t* pairs, unsigned previous, const unsigned char* data,
                     std::size_t size) {
  // Two halves counted side by side: a run of one pair then increments two
  // counters in turn instead of waiting on one.
  std::size_t middle = size / 2;
  if (middle > 64) {
    unsigned previous_b = data[middle - 1];
    std::size_t k = 0, j = middle;
    for (; k < middle; ++k, ++j) {
      ++pairs[(previous << 8) | data[k]];
      ++pairs[(previous_b << 8) | data[j]];
      previous = data[k];
      previous_b = data[j];
    }
    for (; j < size; ++j) {
      ++pairs[(previous_b << 8) | data[j]];
      previous_b = data[j];
    }
    return previous_b;
  }
  for (std::size_t k = 0; k < size; ++k) {
    ++pairs[(previous << 8) | data[k]];
    previous = data[k];
  }
  return previous;
}

void count_bytes(SymbolCounts& counts, const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  std::size_t start = 0;
  if (counts.length == 0) {
    counts.first_byte = data[0];
    counts.last_byte = data[0];
    start = 1;
  }
  counts.last_byte = count_pairs(counts.pairs.data(), counts.last_byte, data + start, size - start);
  counts.length += size;
}

}  // namespace huffman_encoder
