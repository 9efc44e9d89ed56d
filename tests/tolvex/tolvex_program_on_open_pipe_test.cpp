// The built program on a pipe that stays open: it ends from the bytes it
// needs, without waiting for more.

#include "decoder_cases.h"

namespace {

using namespace tolvex_test;

TEST(ProgramOnOpenPipe, EndsWithoutWaitingForBytesItDoesNotNeed) {
  // The whole file is in the pipe but the pipe stays open: the program must
  // finish from what it has (the padding bits of the last byte included).
  const std::string text = english_text(30000, 41);
  const std::string file = compressed(text);
  ASSERT_LT(file.size(), 60000u);  // fits the pipe, so the write below never blocks
  test_support::ScratchDirectory directory;
  const std::string output_path = (directory / "out").string();

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::string program = TOLVEX_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[0]);
  ASSERT_EQ(::write(pipe_ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));

  int status = 0;
  pid_t ended = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(pipe_ends[1]);
  ASSERT_EQ(ended, child) << "still waiting on the open pipe";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test_support::read_file(directory / "out") == decode_bit_by_bit(file).output);
}

}  // namespace
