#pragma once
// Arrays obtained from the C allocator (calloc, aligned_alloc), whose failure
// the decoder reports itself instead of through an exception; they are given
// back with std::free.

#include <cstdlib>
#include <memory>

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

template <typename Element>
using MallocedArray = std::unique_ptr<Element[], FreeDeleter>;
