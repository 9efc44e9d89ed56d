#pragma once

#include <string>
#include <vector>

namespace test_support {

// A socket whose reads return exactly one of the pieces written to it, so a
// case can place the read boundaries of a stream where it wants them. The
// write side is closed once the pieces are in; the caller owns the returned
// read side.
int feed_pieces(const std::vector<std::string>& pieces);

}  // namespace test_support
