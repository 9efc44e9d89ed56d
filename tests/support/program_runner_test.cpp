// The runner that every black-box test starts programs through: a child that
// echoes a large standard input while it reads it must not wait on the runner
// writing that input, and exact bytes come back on both streams.

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "test_texts.h"

namespace {

TEST(ProgramRunner, LargeInputEchoedWhileItIsWritten) {
  test_support::RunOptions options;
  options.input = test_support::random_bytes(4 << 20, 3);
  auto result = test_support::run_program("/bin/sh", {"-c", "tee /dev/stderr"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == options.input)
      << "standard output differs, " << result.out.size() << " bytes";
  EXPECT_TRUE(result.err == options.input)
      << "standard error differs, " << result.err.size() << " bytes";
}

}  // namespace
