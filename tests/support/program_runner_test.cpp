// The runner that every black-box test starts programs through: a child that
// echoes a large standard input while it reads it must not wait on the runner
// writing that input, exact bytes come back on both streams, and each option
// of the hostile runs (environment, a closed stream, limits, a deadline, an
// input kept open, a body run in a child) reaches the program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "program_runner.h"
#include "test_texts.h"

namespace {

using test_support::run_program;
using test_support::RunOptions;

TEST(ProgramRunner, LargeInputEchoedWhileItIsWritten) {
  RunOptions options;
  options.input = test_support::random_bytes(4 << 20, 3);
  auto result = run_program("/bin/sh", {"-c", "tee /dev/stderr"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == options.input)
      << "standard output differs, " << result.out.size() << " bytes";
  EXPECT_TRUE(result.err == options.input)
      << "standard error differs, " << result.err.size() << " bytes";
}

TEST(ProgramRunner, EnvironmentIsChangedForTheProgramOnly) {
  ::setenv("RUNNER_TEST_GONE", "still here", 1);
  RunOptions options;
  options.environment = {{"RUNNER_TEST_SET", "value"}, {"RUNNER_TEST_GONE", std::nullopt}};
  auto result = run_program(
      "/bin/sh", {"-c", "echo \"${RUNNER_TEST_SET-unset} ${RUNNER_TEST_GONE-unset}\""}, options);
  EXPECT_EQ(result.out, "value unset\n");
  EXPECT_STREQ(::getenv("RUNNER_TEST_GONE"), "still here");
  ::unsetenv("RUNNER_TEST_GONE");
}

TEST(ProgramRunner, ClosedStreamIsClosedInTheProgram) {
  RunOptions options;
  options.closed_fd = 1;
  auto result = run_program("/bin/sh", {"-c", "echo lost || echo refused >&2"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("refused"), std::string::npos) << result.err;
}

TEST(ProgramRunner, FileSizeLimitFailsTheWriteWithoutASignal) {
  test_support::ScratchDirectory directory;
  RunOptions options;
  options.directory = directory.path();
  options.file_size_limit = 1000;
  auto result = run_program("/bin/sh", {"-c", "head -c 5000 /dev/zero >big || exit 7"}, options);
  EXPECT_EQ(result.status, 7);
  EXPECT_FALSE(result.signaled);
  EXPECT_EQ(test_support::read_file(directory / "big").size(), 1000u);
}

TEST(ProgramRunner, DeadlineKillsAProgramThatDoesNotEnd) {
  RunOptions options;
  options.timeout_seconds = 1;
  auto started = std::chrono::steady_clock::now();
  auto result = run_program("/bin/sleep", {"60"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(result.timed_out);
  EXPECT_TRUE(result.signaled);
  EXPECT_EQ(result.status, 128 + 9);
}

TEST(ProgramRunner, InputKeptOpenGivesNoEndOfInput) {
  RunOptions options;
  options.input = "abc";
  options.keep_input_open = true;
  options.timeout_seconds = 2;
  // head ends after its three bytes; cat would wait for an end that never comes.
  auto ended = run_program("/usr/bin/head", {"-c", "3"}, options);
  EXPECT_EQ(ended.out, "abc");
  EXPECT_FALSE(ended.timed_out);
  auto waiting = run_program("/bin/cat", {}, options);
  EXPECT_EQ(waiting.out, "abc");
  EXPECT_TRUE(waiting.timed_out);
}

TEST(ProgramRunner, BodyRunsInAChildWithItsStreams) {
  RunOptions options;
  options.input = "in";
  pid_t test_process = ::getpid();
  auto result = test_support::run_in_child(
      [&] {
        char bytes[2];
        if (::read(0, bytes, 2) != 2 || ::getpid() == test_process) return 1;
        return ::write(1, bytes, 2) == 2 && ::write(2, "e", 1) == 1 ? 42 : 2;
      },
      options);
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "in");
  EXPECT_EQ(result.err, "e");
}

}  // namespace
