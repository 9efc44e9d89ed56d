// Under a 64 KiB stack (ulimit -s 64) every program does its whole work:
// tolvex on the deepest trees its node store admits (a chain of 65000
// internal nodes, read, tabled and walked to its deepest leaf, as the first
// tree or as a context tree), tolvpack on a text whose code lengths exceed
// their cap, and shellwrap and KOB on ordinary work. No stack depth follows
// from the input.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "test_texts.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

constexpr std::uint64_t stack_limit = 64 * 1024;
// The node store's capacity: the most internal nodes all trees may hold.
constexpr int store_nodes = 65000;

// Bits in stream order ('0' and '1'), and the compressed file that carries
// them after a header of type 0 and the count, in its on-disk form.
struct Bits {
  std::string text;
  Bits& add(const std::string& bits) {
    text += bits;
    return *this;
  }
  Bits& repeat(const std::string& bits, std::size_t times) {
    for (std::size_t k = 0; k < times; ++k) text += bits;
    return *this;
  }
  // A byte as 8 bits, least significant first (a leaf's value, a literal).
  Bits& byte(unsigned value) {
    for (int bit = 0; bit < 8; ++bit) text += (value >> bit) & 1 ? '1' : '0';
    return *this;
  }
  std::string file(std::uint32_t count) const {
    std::string bytes(1, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(count >> shift);
    unsigned pending = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '1') pending |= 1u << (k % 8);
      if (k % 8 == 7 || k + 1 == text.size()) {
        bytes += static_cast<char>(pending);
        pending = 0;
      }
    }
    return test_support::with_crlf(bytes);  // CR LF is read as LF
  }
};

// A tree of nodes internal nodes, each with a leaf as its bit-0 child and the
// next node as its bit-1 child, the last with the byte deepest as its bit-1
// child: the escape's code is 0, the deepest byte's is nodes ones.
Bits& right_chain(Bits& bits, int nodes, unsigned deepest) {
  for (int node = 0; node < nodes; ++node) {
    bits.add("0").add("1");
    if (node > 0) bits.byte('a' + node % 26);
  }
  return bits.add("1").byte(deepest);
}

// The first tree a chain down the bit-0 side: the escape is its deepest leaf
// (nodes zeros), so every byte of the text comes as nodes zeros and 8 bits.
std::string left_chain_file() {
  Bits bits;
  bits.repeat("0", store_nodes).add("1");
  for (int node = 0; node < store_nodes; ++node) bits.add("1").byte('a' + node % 26);
  bits.repeat("1", 256);
  for (int k = 0; k < 20; ++k) bits.repeat("0", store_nodes).byte('q');
  return bits.file(20);
}

std::string right_chain_file() {
  Bits bits;
  right_chain(bits, store_nodes, 'Z').repeat("1", 256);
  bits.repeat(std::string(store_nodes, '1'), 20);
  return bits.file(20);
}

// The first tree holds the escape (0) and 'a' (1); the context tree of 'a'
// is a chain of every other node, whose deepest byte 'Z' is followed by a
// context tree of the escape alone.
std::string deep_context_file() {
  Bits bits;
  bits.add("011").byte('a').repeat("1", 'a');
  right_chain(bits, store_nodes - 1, 'Z').repeat("1", 255 - 'a');
  for (int k = 0; k < 10; ++k) bits.add("1").add(std::string(store_nodes - 1, '1'));
  return bits.file(20);
}

// After the byte x, the byte 'A' + k comes fib(k) times (k = 1..27): the
// Huffman code of x's successors is 26 deep, beyond the encoder's cap of 24.
std::string fibonacci_text() {
  std::string text;
  std::uint64_t a = 1, b = 1;
  for (int k = 1; k <= 27; ++k) {
    for (std::uint64_t n = 0; n < a; ++n) {
      text += 'x';
      text += static_cast<char>('A' + k);
    }
    std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  return text;
}

struct StackCase {
  std::string name;
  std::function<void(const fs::path&)> set_up;
  std::vector<std::pair<fs::path, std::vector<std::string>>> runs;  // one after another
  std::string result_file;
  std::string expected;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const StackCase stack_cases[] = {
    {"tolvex_right_chain", [](const fs::path& dir) { write_file(dir / "in", right_chain_file()); },
     {{TOLVEX_PATH, {"in", "out"}}}, "out", std::string(20, 'Z')},
    {"tolvex_left_chain", [](const fs::path& dir) { write_file(dir / "in", left_chain_file()); },
     {{TOLVEX_PATH, {"in", "out"}}}, "out", std::string(20, 'q')},
    {"tolvex_deep_context_tree",
     [](const fs::path& dir) { write_file(dir / "in", deep_context_file()); },
     {{TOLVEX_PATH, {"in", "out"}}}, "out", test_support::repeat("aZ", 10)},
    {"tolvpack_capped_code_lengths_and_back",
     [](const fs::path& dir) { write_file(dir / "text", fibonacci_text()); },
     {{TOLVPACK_PATH, {"text", "packed"}}, {TOLVEX_PATH, {"packed", "back"}}}, "back",
     fibonacci_text()},
    {"shellwrap", [](const fs::path& dir) { write_file(dir / "f", "abc\n"); },
     {{SHELLWRAP_PATH, {"out", "f"}}}, "out",
     "# This is a shell archive.  Remove anything before this line, then\r\n"
     "# unpack it by saving it in a file and typing \"sh file\".  (Files\r\n"
     "# unpacked will be owned by you and have default permissions.)\r\n"
     "#\r\n# This archive contains:\r\n#\r\n# f\r\n#\r\n"
     "\r\n\r\necho x - f\r\ncat > \"f\" << '//E*O*F f//'\r\nabc\r\n//E*O*F f//\r\n"},
    {"kob_update", [](const fs::path& dir) { write_file(dir / "m.txt", "new\n"); },
     {{KOB_PATH, {"u", "arc", "m.txt"}}}, "ARC.KOB", "<KOB>m.txt:\t1 lines\r\nnew\r\n"},
};
// clang-format on

class StackLimit : public testing::TestWithParam<StackCase> {};

TEST_P(StackLimit, WholeWorkDone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime and frames take more stack than this limit leaves";
#endif
  const StackCase& c = GetParam();
  test_support::ScratchDirectory dir;
  c.set_up(dir.path());
  for (const auto& [program, args] : c.runs) {
    test_support::RunOptions options;
    options.directory = dir.path();
    options.no_input = true;
    options.stack_limit = stack_limit;
    options.timeout_seconds = 20;
    auto run = test_support::run_program(program, args, options);
    ASSERT_FALSE(run.signaled) << program << ": signal " << run.status - 128;
    ASSERT_EQ(run.status, 0) << program << ": " << run.err;
  }
  EXPECT_TRUE(read_file(dir / c.result_file) == c.expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, StackLimit, testing::ValuesIn(stack_cases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
