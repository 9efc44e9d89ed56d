#pragma once
// The allocator the node store's ladder sees in the tests of its rungs: a
// script of grants and refusals, with every request recorded.

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "node_store.h"

namespace tolvex_test {

// The allocator the ladder sees in these tests: request k is granted when
// grants[k] is set (or when the script has run out), and every request is
// recorded.
struct Script {
  std::vector<bool> grants;
  std::vector<std::size_t> requests;       // entries asked for, in order
  std::vector<std::size_t> element_sizes;  // element size of each request
};
inline Script script;

inline void* scripted_allocator(std::size_t count, std::size_t size) {
  std::size_t index = script.requests.size();
  script.requests.push_back(count);
  script.element_sizes.push_back(size);
  bool granted = index >= script.grants.size() || script.grants[index];
  return granted ? std::calloc(count, size) : nullptr;
}

// Puts the scripted allocator in place for one test and the default back after.
class ScriptedAllocator {
 public:
  explicit ScriptedAllocator(std::vector<bool> grants) {
    script = Script{std::move(grants), {}, {}};
    previous_ = tolvex::set_node_array_allocator(scripted_allocator);
  }
  ~ScriptedAllocator() { tolvex::set_node_array_allocator(previous_); }

 private:
  tolvex::NodeArrayAllocator previous_;
};

}  // namespace tolvex_test
