// The node store's allocation ladder, rung by rung, through a scripted
// allocator: which requests are made, the capacity obtained, errors 15 and 30.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "error_report.h"
#include "node_store.h"
#include "scripted_allocator.h"

namespace {

using tolvex::NodeStore;
using tolvex::ProgramEnd;
using tolvex_test::script;
using tolvex_test::ScriptedAllocator;

struct LadderCase {
  const char* name;
  std::vector<bool> grants;           // outcome of each request
  std::vector<std::size_t> requests;  // the requests the ladder must make
  std::size_t capacity;               // capacity obtained, 0 for an error
  int status;                         // exit status of the error, 0 if none
  const char* message;                // its message, empty if none
};

void PrintTo(const LadderCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const std::vector<LadderCase> ladder_cases = {
    {"full_store", {true, true}, {65000, 65000}, 65000, 0, ""},
    {"first_full_array_refused", {false, true, true}, {65000, 15000, 15000}, 15000, 0, ""},
    {"minimal_left_refused", {false, false, true}, {65000, 15000, 15000}, 0, 241,
     "Not enough memory, Error (15)\n"},
    {"minimal_right_refused", {false, true, false}, {65000, 15000, 15000}, 0, 241,
     "Not enough memory, Error (15)\n"},
    {"both_minimal_refused", {false, false, false}, {65000, 15000, 15000}, 0, 241,
     "Not enough memory, Error (15)\n"},
    {"second_full_array_refused", {true, false, true, true}, {65000, 65000, 30000, 30000}, 30000,
     0, ""},
    {"reduced_left_refused", {true, false, false, true}, {65000, 65000, 30000, 30000}, 0, 226,
     "Memory allocation problem, Error (30)\n"},
    {"reduced_right_refused", {true, false, true, false}, {65000, 65000, 30000, 30000}, 0, 226,
     "Memory allocation problem, Error (30)\n"},
    {"both_reduced_refused", {true, false, false, false}, {65000, 65000, 30000, 30000}, 0, 226,
     "Memory allocation problem, Error (30)\n"},
};
// clang-format on

class LadderTest : public testing::TestWithParam<LadderCase> {};

TEST_P(LadderTest, MakesTheRequestsAndGetsTheCapacity) {
  const LadderCase& c = GetParam();
  ScriptedAllocator allocator(c.grants);
  NodeStore store;
  int status = 0;
  std::string message;
  try {
    tolvex::allocate_node_store(store);
  } catch (const ProgramEnd& end) {
    status = end.status;
    message = end.message;
  }
  EXPECT_EQ(script.requests, c.requests);
  EXPECT_EQ(script.element_sizes, std::vector<std::size_t>(c.requests.size(), 2));
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(message, c.message);
  if (c.capacity != 0) {
    EXPECT_EQ(store.capacity, c.capacity);
    ASSERT_TRUE(store.left_children && store.right_children);
    // The whole of both arrays is usable (ASan reports a store that is short).
    store.left_children[c.capacity - 1] = 1;
    store.right_children[c.capacity - 1] = 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Rungs, LadderTest, testing::ValuesIn(ladder_cases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
