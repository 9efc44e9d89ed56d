#pragma once
// Page-aligned heap blocks for the stream buffers.

#include <cstddef>
#include <memory>

namespace text_streams {

// Alignment of the blocks the system reads into and writes from.
constexpr std::size_t page_size = 4096;

// Gives a block back to the heap, or keeps it for the next block of its size.
struct BlockRelease {
  std::size_t size = 0;
  void operator()(char* memory) const;
};

using AlignedBlock = std::unique_ptr<char[], BlockRelease>;

// A block of size bytes aligned to page_size, throwing std::bad_alloc on
// failure. A block given back recently is handed out again: a run that opens
// file after file (extracting thousands of small members) then maps no new
// memory for each. Blocks are had and given back on one thread only.
AlignedBlock allocate_aligned(std::size_t size);
// The same, null on failure.
AlignedBlock try_allocate_aligned(std::size_t size);

}  // namespace text_streams
