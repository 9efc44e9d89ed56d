// Texts through the encoder (tolvpack, or its library where a row forces a
// shape of the stream) and back through tolvex, on every coding path the
// encoder can be made to take.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "encoder_shapes.h"
#include "huffman_encoder.h"
#include "program_runner.h"
#include "round_trip_texts.h"
#include "stream_builder.h"
#include "test_texts.h"
#include "tolvex_run.h"

namespace {

using namespace tolvex_test;
using test_support::random_bytes;

// What tolvex writes for a text that the encoder read: the encoder reads CR LF
// as LF, tolvex writes every LF as CR LF, so each LF without a CR before it
// gains one and everything else comes back as it was.
std::string written_back(const std::string& text) {
  std::string bytes;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) bytes.push_back('\r');
    bytes.push_back(text[k]);
  }
  return bytes;
}

struct TripCase {
  std::string name;
  std::string text;
  // A shape forced through the encoder's library; nullopt: tolvpack itself,
  // given the password argument too.
  std::optional<huffman_encoder::EncoderOptions> shape;
  std::vector<std::string> password_argument;  // empty, or the one password given to tolvex
};

// The round trips both programs' tests run, then shapes forced through the
// encoder's library.
// clang-format off
std::vector<TripCase> trip_cases() {
  std::vector<TripCase> cases;
  for (test_support::RoundTripText& row : test_support::round_trip_texts()) {
    std::vector<std::string> password;
    if (row.password) password.push_back(*row.password);
    cases.push_back({std::move(row.name), std::move(row.file), {}, std::move(password)});
  }
  const std::string sample = english_prose(300000).substr(0, 20000) + test_support::every_byte_value();
  std::vector<TripCase> shapes = {
      {"other_type_byte_ignores_password", sample, shape(256, 256, 65000, 7), {"unused"}},
      {"every_byte_escapes_its_context", sample, shape(256, 0), {}},
      {"every_byte_literal", sample, shape(0, 0), {}},
      {"small_trees_mix_all_paths", sample, shape(20, 3), {}},
      {"node_limit_of_256", sample, shape(256, 256, 256), {}},
  };
  cases.insert(cases.end(), shapes.begin(), shapes.end());
  return cases;
}
// clang-format on

void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public testing::TestWithParam<TripCase> {};

TEST_P(RoundTripTest, DecodesToTheText) {
  const TripCase& c = GetParam();
  test_support::ScratchDirectory directory;
  test_support::write_file(directory / "text", c.text);
  test_support::RunOptions options;
  options.directory = directory.path();
  if (c.shape) {
    test_support::write_file(directory / "packed",
                             huffman_encoder::file_bytes(huffman_encoder::encode(
                                 test_support::without_crlf(c.text), *c.shape)));
  } else {
    std::vector<std::string> encoder_args = {"text", "packed"};
    encoder_args.insert(encoder_args.end(), c.password_argument.begin(), c.password_argument.end());
    auto encoded = test_support::run_program(TOLVPACK_PATH, encoder_args, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
  }

  std::vector<std::string> args = {"packed", "out"};
  args.insert(args.end(), c.password_argument.begin(), c.password_argument.end());
  auto decoded = test_support::run_program(TOLVEX_PATH, args, options);
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded.status, 0);
  std::string output = test_support::read_file(directory / "out");
  EXPECT_EQ(output.size(), written_back(c.text).size());
  EXPECT_TRUE(output == written_back(c.text));

  if (!c.password_argument.empty() && !c.shape) {
    auto refused = test_support::run_program(TOLVEX_PATH, {"packed", "out", "wrong"}, options);
    EXPECT_EQ(refused.err, error_2);
    EXPECT_EQ(refused.status, 254);
  }
}

INSTANTIATE_TEST_SUITE_P(Tolvex, RoundTripTest, testing::ValuesIn(trip_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
