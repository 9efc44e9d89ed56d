/*
 * Gets a node store's two child arrays through a replaceable allocator, stepping down to smaller
 * arrays when memory is short and reporting an error when the smaller ones fail too.
 */
#include "node_store.h"

#include "error_report.h"

namespace tolvex {

namespace {

NodeArrayAllocator current_allocator = std::calloc;

NodeArray request(std::size_t entries) {
  return NodeArray(static_cast<std::uint16_t*>(current_allocator(entries, sizeof(std::uint16_t))));
}

}  // namespace

NodeArrayAllocator set_node_array_allocator(NodeArrayAllocator allocator) {
  NodeArrayAllocator previous = current_allocator;
  // Null puts std::calloc back, so request always has a function to call.
  current_allocator = allocator != nullptr ? allocator : std::calloc;
  return previous;
}

void allocate_node_store(NodeStore& store) {
  store = NodeStore{};
  store.left_children = request(full_capacity);
  if (!store.left_children) {
    store.left_children = request(minimal_capacity);
    store.right_children = request(minimal_capacity);
    if (!store.left_children || !store.right_children) report_error(not_enough_memory);
    store.capacity = minimal_capacity;
    return;
  }
  store.right_children = request(full_capacity);
  if (store.right_children) {
    store.capacity = full_capacity;
    return;
  }
  // Given back first, the 130000 bytes of the full left array can go towards the two arrays of
  // 60000 bytes requested next.
  store.left_children.reset();
  store.left_children = request(reduced_capacity);
  store.right_children = request(reduced_capacity);
  if (!store.left_children || !store.right_children) report_error(allocation_problem);
  store.capacity = reduced_capacity;
}

}  // namespace tolvex
