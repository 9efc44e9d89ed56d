// The node store's allocation ladder, rung by rung, through a scripted
// allocator: which requests are made, the capacity obtained, errors 15 and 30,
// and what a whole run does with each capacity.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "error_report.h"
#include "node_store.h"
#include "program_runner.h"
#include "stream_builder.h"
#include "tolvex.h"

namespace {

using tolvex::NodeStore;
using tolvex::ProgramEnd;
using tolvex_test::BitStream;

// The allocator the ladder sees in these tests: request k is granted when
// grants[k] is set (or when the script has run out), and every request is
// recorded.
struct Script {
  std::vector<bool> grants;
  std::vector<std::size_t> requests;       // entries asked for, in order
  std::vector<std::size_t> element_sizes;  // element size of each request
};
Script script;

void* scripted_allocator(std::size_t count, std::size_t size) {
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

// A first tree of nodes internal nodes, each the left child of the one
// before, the escape at the bottom and the byte 'y' as every right child but
// the root's, which is 'z'; then 256 escape-only context trees. The coded text
// "1" is 'z'; after it, "0" repeated nodes times is the escape, then 'q'.
std::string deep_tree_file(std::size_t nodes) {
  BitStream stream;
  stream.repeat("0", nodes).bits("1");
  for (std::size_t k = 1; k < nodes; ++k) stream.bits("1").byte('y');
  stream.bits("1").byte('z');
  tolvex_test::escape_only_context_trees(stream);
  stream.bits("1").repeat("0", nodes).byte('q');
  return tolvex_test::file_bytes(tolvex_test::header(0, 2) + stream.bytes());
}

// Runs the whole program on a file in a child of the test process, which
// holds the scripted allocator; the password argument is absent.
struct ProgramRun {
  int status;
  std::string err;
  std::string output;
};

ProgramRun run_with_allocator(const std::string& file) {
  test_support::ScratchDirectory directory;
  std::string input = (directory / "in").string();
  std::string output = (directory / "out").string();
  test_support::write_file(input, file);
  std::string program = "tolvex";
  std::vector<char*> argv = {program.data(), input.data(), output.data(), nullptr};
  test_support::RunOptions options;
  options.no_input = true;
  test_support::RunResult result =
      test_support::run_in_child([&] { return tolvex::run_tolvex(3, argv.data()); }, options);
  return {result.status, result.err, test_support::read_file(output)};
}

struct RunCase {
  const char* name;
  std::vector<bool> grants;
  std::size_t tree_nodes;  // internal nodes of the file's first tree
  int status;
  const char* err;
  const char* output;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const std::vector<RunCase> run_cases = {
    {"full_store_holds_65000", {true, true}, 65000, 0, "", "zq"},
    {"full_store_refuses_65001", {true, true}, 65001, 249,
     "Code trees exceed the node store (Error 7)\r\n", ""},
    {"minimal_store_holds_15000", {false, true, true}, 15000, 0, "", "zq"},
    {"minimal_store_refuses_15001", {false, true, true}, 15001, 249,
     "Code trees exceed the node store (Error 7)\r\n", ""},
    {"reduced_store_holds_30000", {true, false, true, true}, 30000, 0, "", "zq"},
    {"reduced_store_refuses_30001", {true, false, true, true}, 30001, 249,
     "Code trees exceed the node store (Error 7)\r\n", ""},
    {"error_15_reported", {false, false, true}, 10, 241, "Not enough memory, Error (15)\r\n", ""},
    {"error_30_reported", {true, false, true, false}, 10, 226,
     "Memory allocation problem, Error (30)\r\n", ""},
};
// clang-format on

class LadderRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(LadderRunTest, DecodesWithinTheCapacityObtained) {
  const RunCase& c = GetParam();
  ScriptedAllocator allocator(c.grants);
  ProgramRun run = run_with_allocator(deep_tree_file(c.tree_nodes));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Rungs, LadderRunTest, testing::ValuesIn(run_cases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
