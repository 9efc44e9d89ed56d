/*
 * Queues each piece as one SOCK_SEQPACKET record, whose boundaries the kernel keeps, so a single
 * read never joins two pieces.
 */
#include "packet_feed.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

int feed_pieces(const std::vector<std::string>& pieces) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (const auto& piece : pieces)
    EXPECT_EQ(::send(fds[1], piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
  ::close(fds[1]);
  return fds[0];
}

}  // namespace test_support
