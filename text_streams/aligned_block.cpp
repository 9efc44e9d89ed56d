#include "aligned_block.h"

#include <cstdlib>
#include <new>

namespace text_streams {

std::unique_ptr<char[], void (*)(void*)> allocate_aligned(std::size_t size) {
  void* memory = std::aligned_alloc(page_size, (size + page_size - 1) / page_size * page_size);
  if (memory == nullptr) throw std::bad_alloc();
  return {static_cast<char*>(memory), std::free};
}

}  // namespace text_streams
