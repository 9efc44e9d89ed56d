#pragma once
// Page-aligned heap blocks for the stream buffers.

#include <cstddef>
#include <memory>

namespace text_streams {

// Alignment of the blocks the system reads into and writes from.
constexpr std::size_t page_size = 4096;

// Allocates size bytes aligned to page_size, throwing std::bad_alloc on failure.
std::unique_ptr<char[], void (*)(void*)> allocate_aligned(std::size_t size);

}  // namespace text_streams
