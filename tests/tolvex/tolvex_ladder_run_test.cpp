// What a whole run of tolvex does with each capacity the node store's ladder
// obtains through a scripted allocator, errors 7, 15 and 30 among them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "scripted_allocator.h"
#include "stream_builder.h"
#include "tolvex.h"

namespace {

using tolvex_test::BitStream;
using tolvex_test::ScriptedAllocator;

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
