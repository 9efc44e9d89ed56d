#pragma once
// One run of the decoder inside the test process, as the program runs it
// (header, node store, trees, text), over a file held in memory and into an
// output file held in memory: the error it ends with, the bytes it wrote and
// the bits it read from the system without using them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "block_orchestrator.h"
#include "decoding_loop.h"
#include "error_report.h"
#include "front_end.h"
#include "node_store.h"
#include "tolvex_state.h"
#include "tree_reader.h"

namespace tolvex_test {

struct DecodeOptions {
  bool tables = true;             // false: the bit-by-bit decoder, the reference
  bool write_behind = false;      // output written by a thread of its own
  unsigned decoding_threads = 1;  // threads that may decode parts of one block
  bool to_null = false;           // output into /dev/null (and none kept)
};

// What one in-process run ends with.
struct DecodeOutcome {
  int code = 0;                 // error code, 0 when every byte was decoded
  std::string output;           // the output file's bytes
  std::size_t unread_bits = 0;  // bits read from the system but not delivered
  bool operator==(const DecodeOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const DecodeOutcome& outcome) {
  return os << "code " << outcome.code << ", " << outcome.output.size() << " output bytes, "
            << outcome.unread_bits << " unread bits";
}

// A file in memory holding bytes, its offset at the start.
inline int memory_file(const std::string& bytes) {
  int fd = ::memfd_create("tolvex-test-file", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    EXPECT_GT(count, 0);
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

inline std::string whole_file(int fd) {
  std::string bytes;
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char block[65536];
  for (ssize_t count; (count = ::read(fd, block, sizeof block)) > 0;)
    bytes.append(block, static_cast<std::size_t>(count));
  return bytes;
}

// Decodes the file's bytes (no password given). Every write handed to the
// writing thread is waited for (settle, a no-op without it) before the rest
// is flushed (drain); neither may fail on a memory file.
inline DecodeOutcome decode_in_process(const std::string& file, const DecodeOptions& options = {}) {
  tolvex::BlockOrchestrator::set_enabled(options.tables);
  DecodeOutcome outcome;
  int output_fd = options.to_null ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : ::memfd_create("tolvex-test-output", MFD_CLOEXEC);
  EXPECT_GE(output_fd, 0);
  {
    tolvex::TolvexState state;
    state.decoding_threads = options.decoding_threads;
    state.input_stream = std::make_unique<text_streams::TextReader>(
        text_streams::FileDescriptor(memory_file(file)), text_streams::ReadRule::crlf_only);
    state.bits = tolvex::BitReader(state.input_stream.get());
    state.output_stream =
        std::make_unique<text_streams::TextWriter>(text_streams::BorrowedDescriptor{output_fd});
    state.decoded.attach(state.output_stream.get(), options.write_behind);
    try {
      tolvex::read_header(state);
      tolvex::allocate_node_store(state.node_store);
      tolvex::read_all_trees(state);
      tolvex::decode_text(state);
    } catch (const tolvex::ProgramEnd& end) {
      outcome.code = end.code;
    }
    EXPECT_TRUE(state.decoded.settle());
    EXPECT_TRUE(state.decoded.drain());
    outcome.unread_bits = state.input_stream->buffered().size() * 8 + state.bits.bits_left();
  }
  tolvex::BlockOrchestrator::set_enabled(true);
  if (!options.to_null) outcome.output = whole_file(output_fd);
  ::close(output_fd);
  return outcome;
}

// The bit-by-bit decoder's run: the reference for every other.
inline DecodeOutcome decode_bit_by_bit(const std::string& file) {
  DecodeOptions options;
  options.tables = false;
  return decode_in_process(file, options);
}

// Expects got to equal reference; where the outputs differ, says from which
// byte, which the outcome's own printing does not show.
inline void expect_same(const DecodeOutcome& got, const DecodeOutcome& reference,
                        const std::string& label) {
  EXPECT_EQ(got, reference) << label;
  if (got.output != reference.output) {
    const auto differ = std::mismatch(got.output.begin(), got.output.end(),
                                      reference.output.begin(), reference.output.end());
    ADD_FAILURE() << label << ": outputs differ from byte " << (differ.first - got.output.begin());
  }
}

}  // namespace tolvex_test
