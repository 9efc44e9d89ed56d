#pragma once
// The node store: the internal nodes of all 257 code trees.
//
// Format: a child value (or a root value) of 0..255 is a leaf holding that
// byte, 256 is the escape leaf, and 257 and above is an internal node number.
// Node n keeps its two children at element n - 257 of left_children (bit 0)
// and right_children (bit 1). Leaves take no room: they exist only as values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "malloced_array.h"

namespace tolvex {

constexpr std::uint16_t escape_symbol = 256;
constexpr std::uint16_t first_node_number = 257;

// The rungs of the allocation ladder: the capacities the store can get.
constexpr std::size_t full_capacity = 65000;     // 256 + 65000 still fits 16 bits
constexpr std::size_t reduced_capacity = 30000;  // when the second full array failed
constexpr std::size_t minimal_capacity = 15000;  // when the first full array failed

// Obtains count zero-filled elements of size bytes, as std::calloc does, or
// returns nullptr. Memory it returns is released with std::free.
using NodeArrayAllocator = void* (*)(std::size_t count, std::size_t size);

// Replaces the allocator the ladder uses (std::calloc by default) and returns
// the one that was in place. Tests use it to fail chosen requests.
NodeArrayAllocator set_node_array_allocator(NodeArrayAllocator allocator);

using NodeArray = MallocedArray<std::uint16_t>;

struct NodeStore {
  NodeArray left_children;   // child reached by bit 0, element n - 257 for node n
  NodeArray right_children;  // child reached by bit 1
  std::size_t capacity = 0;  // elements in each array; 0 until obtained
};

// Obtains both arrays by the ladder: 65000 + 65000 entries; when the first
// fails, 15000 + 15000 (error 15 if either fails); when only the second
// fails, the first is released and 30000 + 30000 are requested (error 30 if
// either fails). Both requests of a rung are made even when the first fails.
void allocate_node_store(NodeStore& store);

}  // namespace tolvex
