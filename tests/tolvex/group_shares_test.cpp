// How a block is shared among the groups: the shares cover the input from
// the exact chain's next byte to the end without gap or overlap, a group's
// parts are equal, and after rounds at steady thread speeds each group's
// share settles in proportion to its thread's speed, within the weights'
// bounds.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "guessed_parts.h"

namespace {

using tolvex::part_count;
using tolvex::SpeculativeParts;

std::size_t group_share(const SpeculativeParts& parts, std::size_t g) {
  return parts.share_begin((g + 1) * part_count) - parts.share_begin(g * part_count);
}

// The shares are in order, end at input, and a group's parts differ by a
// byte at most.
void expect_laid_out(const SpeculativeParts& parts, std::size_t groups, std::size_t input) {
  EXPECT_EQ(parts.share_begin(0), 0u);
  EXPECT_EQ(parts.share_begin(groups * part_count), input);
  for (std::size_t g = 0; g < groups; ++g)
    for (std::size_t q = 0; q < part_count; ++q) {
      const std::size_t p = g * part_count + q;
      ASSERT_LE(parts.share_begin(p), parts.share_begin(p + 1)) << "part " << p;
      const std::size_t length = parts.share_begin(p + 1) - parts.share_begin(p);
      EXPECT_LE(length, group_share(parts, g) / part_count + 1) << "part " << p;
      EXPECT_GE(length + 1, group_share(parts, g) / part_count) << "part " << p;
    }
}

// Rounds in which group g's thread decodes speeds[g] bytes a nanosecond.
void run_rounds(SpeculativeParts& parts, const std::vector<double>& speeds, std::size_t input,
                int rounds) {
  for (int round = 0; round < rounds; ++round) {
    parts.lay_out(speeds.size(), input);
    expect_laid_out(parts, speeds.size(), input);
    std::int64_t nanos[tolvex::max_groups];
    for (std::size_t g = 0; g < speeds.size(); ++g)
      nanos[g] = static_cast<std::int64_t>(static_cast<double>(group_share(parts, g)) / speeds[g]);
    parts.weigh(speeds.size(), nanos);
  }
  parts.lay_out(speeds.size(), input);
}

TEST(GroupShares, EvenUntilTimedThenInProportionToEachThreadsSpeed) {
  const std::size_t input = 256 * 1024;
  struct Case {
    std::vector<double> speeds;
  } cases[] = {
      {{1.0, 1.0}},
      {{1.0, 0.8}},
      {{1.0, 1.0, 0.6, 1.0}},
      {{0.9, 1.2, 1.0, 0.8, 1.1, 1.0, 0.7, 1.0}},
      {{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.speeds.size() << " groups");
    SpeculativeParts parts;
    const std::size_t groups = c.speeds.size();
    parts.lay_out(groups, input);
    expect_laid_out(parts, groups, input);
    for (std::size_t g = 0; g < groups; ++g)
      EXPECT_NEAR(static_cast<double>(group_share(parts, g)), double(input) / groups, 1.0);

    run_rounds(parts, c.speeds, input, 30);
    double sum = 0;
    for (double speed : c.speeds) sum += speed;
    for (std::size_t g = 0; g < groups; ++g)
      EXPECT_NEAR(static_cast<double>(group_share(parts, g)), input * c.speeds[g] / sum,
                  input * 0.002)
          << "group " << g;
  }
}

TEST(GroupShares, AStalledThreadKeepsAShareWithinTheBounds) {
  const std::size_t input = 64 * 1024;
  SpeculativeParts parts;
  // Group 1's thread is ten times slower; group 2's, once, took no time.
  run_rounds(parts, {1.0, 0.1, 1.0, 1.0}, input, 20);
  const double bound = double{tolvex::min_weight} / tolvex::max_weight;
  const double slow = static_cast<double>(group_share(parts, 1)) / group_share(parts, 0);
  EXPECT_GE(slow, bound - 0.001);
  EXPECT_LT(slow, 0.5);
  std::int64_t nanos[4] = {1000, 1000, 0, 1000};
  parts.weigh(4, nanos);
  parts.lay_out(4, input);
  expect_laid_out(parts, 4, input);
  for (std::size_t g = 0; g < 4; ++g)
    EXPECT_GE(static_cast<double>(group_share(parts, g)), input * bound / 4) << "group " << g;

  // One group alone takes the whole input, whatever its weight.
  parts.lay_out(1, input);
  expect_laid_out(parts, 1, input);
}

}  // namespace
