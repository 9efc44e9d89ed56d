#include "aligned_block.h"

#include <cstdlib>
#include <new>

#include "process_setup.h"

namespace text_streams {

namespace {

// Blocks kept for reuse: one reader's and one writer's are enough for a run
// that goes from file to file, and the memory kept stays bounded.
struct SpareBlock {
  char* memory = nullptr;
  std::size_t size = 0;
};
SpareBlock spare_blocks[2];

std::size_t rounded(std::size_t size) { return (size + page_size - 1) / page_size * page_size; }

}  // namespace

void BlockRelease::operator()(char* memory) const {
  for (SpareBlock& spare : spare_blocks) {
    if (spare.memory == nullptr) {
      spare = {memory, size};
      return;
    }
  }
  std::free(memory);
}

AlignedBlock try_allocate_aligned(std::size_t size) {
  size = rounded(size);
  for (SpareBlock& spare : spare_blocks) {
    if (spare.memory != nullptr && spare.size == size) {
      char* memory = spare.memory;
      spare = {};
      return AlignedBlock(memory, BlockRelease{size});
    }
  }
  return AlignedBlock(static_cast<char*>(std::aligned_alloc(page_size, size)), BlockRelease{size});
}

AlignedBlock allocate_aligned(std::size_t size) {
  AlignedBlock block = try_allocate_aligned(size);
  if (!block) fail_allocation();
  return block;
}

}  // namespace text_streams
