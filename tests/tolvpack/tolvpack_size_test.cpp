// The size of what tolvpack writes: near the order-1 bound on prose, and
// hardly above the text on bytes without structure.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "program_runner.h"
#include "tolvpack_texts.h"

namespace {

using namespace tolvpack_test;

// Size: near the order-1 bound on prose, and hardly above the text on bytes
// without structure (where a leaf for every pair seen would cost 10 bits each).
TEST(TolvpackSize, AgainstTheOrder1Bound) {
  struct SizeCase {
    std::string name;
    std::string file;
    std::function<double(const std::string&)> bound;  // of the text as read, in bytes
    double factor;       // the file may be this much above the bound ...
    double extra_bytes;  // ... plus this (header, trees)
  };
  for (const SizeCase& c :
       {// Generated prose has many bytes its context always predicts: against
        // the bound with the one-bit floor of any prefix code. Its words are
        // equally likely, so the contexts after a space lose more to whole
        // bits than real prose does (the benchmark measures real prose).
        SizeCase{"english", english_text(2000000, 13), order1_floor_bytes, 1.06, 2000},
        SizeCase{"noisy_english", noisy_english_text(2000000, 14), order1_floor_bytes, 1.06, 4000},
        // 8 bits a byte through escapes of no bits; LF is written as CR LF.
        SizeCase{"random_bytes", random_bytes(400000, 21),
                 [](const std::string& text) { return static_cast<double>(text.size()); },
                 1.0 + 1.2 / 256, 400}}) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory directory;
    test_support::write_file(directory / "text", c.file);
    test_support::RunOptions options;
    options.directory = directory.path();
    ASSERT_EQ(test_support::run_program(TOLVPACK_PATH, {"text", "packed"}, options).status, 0);
    double bound = c.bound(as_read(c.file));
    double size = static_cast<double>(test_support::read_file(directory / "packed").size());
    EXPECT_LE(size, bound * c.factor + c.extra_bytes) << "bound " << bound;
  }
}

}  // namespace
