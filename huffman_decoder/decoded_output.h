#pragma once
// The decoded bytes on their way to the output stream.
//
// Decoded bytes go straight into the text writer's block in their on-disk
// form: put() expands an LF to CR LF as it stores it, and write() expands a
// whole run of bytes 64 at a time, so no second pass over the text is made.
// The block is handed to the system when fewer than two bytes of room are
// left, whichever way the bytes came; everything is handed over before the
// program ends, on success and on every error.

#include <cstddef>

#include "text_writer.h"

namespace tolvex {

class DecodedOutput {
 public:
  // Bytes after a run given to write() that it may read (and ignore): it
  // moves 64 bytes at a time.
  static constexpr std::size_t read_slack = 64;

  void attach(text_streams::TextWriter* writer) {
    writer_ = writer;
    begin_ = next_ = end_ = nullptr;
  }
  text_streams::TextWriter* writer() const { return writer_; }

  // Appends one decoded byte (an LF as CR LF); error 8 if a write of the
  // full block fails.
  void put(unsigned char byte) {
    if (end_ - next_ < 2) make_room();
    if (byte == '\n') *next_++ = '\r';
    *next_++ = static_cast<char>(byte);
  }

  // Appends count decoded bytes from bytes, as that many put() calls would;
  // the read_slack bytes after them must be readable.
  void write(const char* bytes, std::size_t count);

  // Hands the bytes stored so far to the writer and flushes it, without
  // ending the program; returns false when any write so far has failed.
  bool drain();

 private:
  // Takes the stored bytes into the writer's block and gets room for at
  // least two more, handing a full block to the system; error 8 if that
  // fails.
  void make_room();

  text_streams::TextWriter* writer_ = nullptr;
  // Room in the writer's block: bytes from begin_ to next_ are stored but
  // not yet committed to the writer; end_ ends the room.
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace tolvex
