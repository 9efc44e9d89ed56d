// Under any address-space limit (ulimit -v) each program ends with success or
// its documented out-of-memory error, never an abort or another signal: the
// scan steps one page at a time from the smallest limit under which the system
// can load the program to well past the one under which the run succeeds.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using test_support::write_file;

constexpr std::uint64_t page = 4096;
// Far below what the shared libraries need, far above what a run takes.
constexpr std::uint64_t lowest_limit = 1 << 20;
constexpr std::uint64_t highest_limit = std::uint64_t{1} << 32;
// Past the limit of the first success: the node store's larger rungs.
constexpr std::uint64_t margin = 1 << 20;

struct ScanCase {
  std::string name;
  fs::path program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> set_up;  // made afresh before every run
  std::string input;                            // file for standard input, in the directory
  std::set<int> error_statuses;                 // the documented out-of-memory ends
  // What the program prints for them: on standard output (KOB) or error.
  bool message_on_stdout;
  std::set<std::string> messages;
};

void kob_files(const fs::path& dir) {
  write_file(dir / "ARC.KOB",
             "<KOB>a.txt:\t1 lines\r\nalpha\r\n<KOB>b.txt:\t2 lines\r\nbeta\r\ngamma\r\n");
  write_file(dir / "m.txt", "new\n");
}

void shellwrap_files(const fs::path& dir) {
  write_file(dir / "f1", "one\r\n");
  write_file(dir / "f2", "two\r\n");
}

void compressed_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/letter.huf", dir / "in.huf",
                fs::copy_options::overwrite_existing);
}

void text_file(const fs::path& dir) {
  fs::copy_file(fs::path(DOSTEXT_SOURCE_DIR) / "examples/text/letter.txt", dir / "in.txt",
                fs::copy_options::overwrite_existing);
}

const std::set<std::string> tolvpack_message = {"Not enough memory (Error 15)\r\n"};
const std::set<std::string> kob_message = {"ERROR: Not enough memory."};
const std::set<std::string> shellwrap_message = {"FATAL ERROR: not enough memory\r\n"};
const std::set<std::string> tolvex_messages = {"Not enough memory, Error (15)\r\n",
                                               "Memory allocation problem, Error (30)\r\n"};

// clang-format off
const ScanCase scan_cases[] = {
    {"shellwrap", SHELLWRAP_PATH, {"out.sh", "f1", "f2"}, shellwrap_files, "", {33}, false,
     shellwrap_message},
    {"kob_list", KOB_PATH, {"l", "arc"}, kob_files, "", {255}, true, kob_message},
    {"kob_extract", KOB_PATH, {"a", "arc"}, kob_files, "", {255}, true, kob_message},
    {"kob_update", KOB_PATH, {"u", "arc", "m.txt"}, kob_files, "", {255}, true, kob_message},
    {"kob_delete", KOB_PATH, {"d", "arc", "a"}, kob_files, "", {255}, true, kob_message},
    {"tolvex_files", TOLVEX_PATH, {"in.huf", "out.txt"}, compressed_file, "", {241, 226}, false,
     tolvex_messages},
    {"tolvex_streams", TOLVEX_PATH, {}, compressed_file, "in.huf", {241, 226}, false, tolvex_messages},
    {"tolvpack_files", TOLVPACK_PATH, {"in.txt", "out.huf"}, text_file, "", {241}, false, tolvpack_message},
    {"tolvpack_streams", TOLVPACK_PATH, {}, text_file, "in.txt", {241}, false, tolvpack_message},
};
// clang-format on

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

enum class Outcome {
  not_loaded,  // the system's loader gave up before the program started
  success,
  memory_error,  // a documented status with its message
  other,         // anything else: a signal, another status or message
};

// The system's loader reports on standard error in lines ending in a bare LF
// and exits with 127 (126 from the child before exec); the programs write
// CR LF and never end with those statuses.
bool loader_failure(const test_support::RunResult& run) {
  return (run.status == 127 || run.status == 126) && !run.signaled && run.out.empty() &&
         !run.err.empty() && run.err.find("\r\n") == std::string::npos;
}

class MemoryScan : public testing::TestWithParam<ScanCase> {
 protected:
  test_support::RunResult run_at(std::uint64_t limit) {
    const ScanCase& c = GetParam();
    test_support::ScratchDirectory dir;
    c.set_up(dir.path());
    test_support::RunOptions options;
    options.directory = dir.path();
    options.no_input = c.input.empty();
    if (!c.input.empty()) options.input_file = dir / c.input;
    options.address_limit = limit;
    options.timeout_seconds = 20;
    return test_support::run_program(c.program, c.args, options);
  }

  Outcome classify(const test_support::RunResult& run) {
    const ScanCase& c = GetParam();
    if (loader_failure(run)) return Outcome::not_loaded;
    if (run.signaled) return Outcome::other;
    if (run.status == 0) return Outcome::success;
    if (c.error_statuses.count(run.status) == 0) return Outcome::other;
    const std::string& text = c.message_on_stdout ? run.out : run.err;
    for (const std::string& message : c.messages)
      if (text.size() >= message.size() &&
          text.compare(text.size() - message.size(), message.size(), message) == 0)
        return Outcome::memory_error;
    return Outcome::other;
  }

  // The smallest limit, on a page boundary, at or above which test holds,
  // where it fails at low and holds at high.
  std::uint64_t boundary(std::uint64_t low, std::uint64_t high,
                         const std::function<bool(std::uint64_t)>& test) {
    while (high - low > page) {
      std::uint64_t middle = (low + high) / 2 / page * page;
      (test(middle) ? high : low) = middle;
    }
    return high;
  }
};

TEST_P(MemoryScan, EveryLimitEndsInSuccessOrTheMemoryError) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow
  // memory, so no program built with it starts under RLIMIT_AS at all.
  GTEST_SKIP() << "address-space limits do not apply to a sanitizer build";
#endif
  ASSERT_EQ(classify(run_at(lowest_limit)), Outcome::not_loaded);
  ASSERT_EQ(classify(run_at(highest_limit)), Outcome::success);
  std::uint64_t loaded = boundary(lowest_limit, highest_limit, [&](std::uint64_t limit) {
    return classify(run_at(limit)) != Outcome::not_loaded;
  });
  std::uint64_t succeeds = boundary(loaded - page, highest_limit, [&](std::uint64_t limit) {
    return classify(run_at(limit)) == Outcome::success;
  });

  int memory_errors = 0;
  for (std::uint64_t limit = loaded - 4 * page; limit <= succeeds + margin; limit += page) {
    test_support::RunResult run = run_at(limit);
    Outcome outcome = classify(run);
    ASSERT_NE(outcome, Outcome::other) << "limit " << limit << ": status " << run.status
                                       << "\nstdout: " << run.out << "\nstderr: " << run.err;
    if (outcome == Outcome::memory_error) ++memory_errors;
  }
  // The program's own allocations fail in part of the scan, so it reached them.
  EXPECT_GT(memory_errors, 0) << "loaded from " << loaded << ", succeeds from " << succeeds;
}

std::string scan_name(const testing::TestParamInfo<ScanCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Programs, MemoryScan, testing::ValuesIn(scan_cases), scan_name);

}  // namespace
