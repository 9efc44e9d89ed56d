#pragma once
// The decoded bytes on their way to the output stream.
//
// Decoded bytes go straight into the text writer's block in their on-disk
// form: put() and write() expand an LF to CR LF as they store it, by
// text_streams::expand_line_ends, so no second pass over the text is made.
// The block is handed to the system when fewer than two bytes of room are
// left, whichever way the bytes came; everything is handed over before the
// program ends, on success and on every error.
//
// With more than one usable thread the bytes go into blocks of an
// OutputWriter instead, and a full block is handed to its thread, which
// writes it while decoding goes on: the blocks are the same as those of the
// text writer's own block, one after the other. Expanded bytes that stay
// where they are until written (the parts' output, in one of the sets of
// buffers) go into a block as pieces, without a copy; release() waits until
// none of a set is still to be written, so that the set may be written again.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "output_writer.h"
#include "text_writer.h"

namespace tolvex {

// Pieces written from where they lay, and blocks whose pieces were gathered
// into the block for a release, for tests and the fuzz run's report.
struct OutputCoverage {
  std::uint64_t pieces = 0;
  std::uint64_t gathered = 0;
};
extern OutputCoverage output_coverage;

class DecodedOutput {
 public:
  // Bytes that the decoding chains may write past a part's output, kept
  // free behind each part's buffer.
  static constexpr std::size_t read_slack = 64;

  // Writes to writer from now on; with write_behind (and when the blocks and
  // the thread can be had) through an OutputWriter.
  void attach(text_streams::TextWriter* writer, bool write_behind = false);
  text_streams::TextWriter* writer() const { return writer_; }

  // Appends one decoded byte (an LF as CR LF); error 8 if a write of the
  // full block fails.
  void put(unsigned char byte) {
    const auto decoded = static_cast<char>(byte);
    write(&decoded, 1);
  }

  // Appends count decoded bytes from bytes, as that many put() calls would:
  // a byte goes in while two bytes of room are left for it.
  void write(const char* bytes, std::size_t count);
  // Appends count bytes that text_streams::expand_all_line_ends made of decoded bytes (cut
  // only between two of those), as put() calls of the decoded bytes would.
  // With a set (below OutputWriter::set_count) the bytes stay where they are
  // until written or until release(set).
  static constexpr unsigned copied = ~0u;
  void write_expanded(const char* bytes, std::size_t count, unsigned set = copied);
  // Returns once no byte of set is still to be written from where it lay:
  // those of the block being filled are copied into it, and the blocks in
  // flight that hold some are waited for.
  void release(unsigned set);

  // Hands the bytes stored so far to the writer and flushes it, without
  // ending the program; returns false when any write so far has failed.
  bool drain();

  // Waits until every full block handed to the writing thread is written;
  // false when one of those writes failed. Written one after the other, that
  // write would have ended the program before anything that came later.
  bool settle();

  // For a read of input_fd that may wait (a pipe, a terminal): when no byte
  // is ready, waits for the blocks in flight first and ends with error 8 if
  // one failed, so a failed write is never left unreported while the input
  // stays silent. Reads of a regular file never wait long and skip this.
  void before_input_read(int input_fd);

 private:
  // Takes the stored bytes into the writer's block and gets room for at
  // least two more, handing a full block to the system; error 8 if that
  // fails.
  void make_room();

  text_streams::TextWriter* writer_ = nullptr;
  bool write_behind_ = false;             // use an OutputWriter once bytes come
  std::unique_ptr<OutputWriter> behind_;  // the writing thread and its blocks, or none
  // Room in the writer's (or the writing thread's) block: bytes from begin_ to next_ are stored but
  // not yet committed to the writer; end_ ends the room, which the pieces from elsewhere in the
  // writing thread's block take up as well. The bytes from run_ on are those after the last piece.
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  char* run_ = nullptr;
};

}  // namespace tolvex
