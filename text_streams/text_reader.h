#pragma once
// Buffered reading of DOS text files and streams.
//
// A TextReader turns the bytes of a file descriptor into text under one of
// three rules and hands the text out by byte, by block or by line chunk. It
// reads in large page-aligned blocks and never makes a system call per byte;
// memory use is one block whatever the size of the stream.

#include <cstddef>
#include <memory>
#include <string_view>

#include "aligned_block.h"
#include "file_descriptor.h"

namespace text_streams {

class TextWriter;

// How the bytes of a file become text.
enum class ReadRule {
  dos_text,       // CR LF arrives as LF; any other CR stays; the first byte 26 ends the data.
  drop_every_cr,  // every CR is dropped; the first byte 26 ends the data.
  crlf_only,      // CR LF arrives as LF; any other CR stays; byte 26 is ordinary data.
};

class TextReader {
 public:
  // Bytes read from the system per call: large reads into an aligned block are
  // several times faster than small or unaligned ones.
  static constexpr std::size_t block_size = 256 * 1024;
  // The longest line chunk that read_chunk can hand out.
  static constexpr std::size_t max_chunk_length = 2048;

  // Reads from fd and closes it when destroyed.
  TextReader(FileDescriptor fd, ReadRule rule);
  // Reads from a descriptor that stays open (a standard stream).
  TextReader(BorrowedDescriptor fd, ReadRule rule);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next byte of text (0..255), or -1 at the end of the data or after a
  // read error.
  int get() {
    if (begin_ == end_ && !refill(Unread::dropped)) return -1;
    return static_cast<unsigned char>(*begin_++);
  }

  // Copies up to capacity bytes of text into destination and returns how many;
  // 0 only at the end of the data.
  std::size_t read(char* destination, std::size_t capacity);

  // The text that is buffered now, after at most one read from the system when
  // nothing is buffered; empty at the end of the data. A pipe is never waited
  // on for more than one read returns. The view stays valid until the next call
  // that reads; consume() drops bytes from its front.
  std::string_view peek();
  void consume(std::size_t count) { begin_ += count; }
  // The text that is buffered now, without any read from the system. Bytes
  // that read_chunk left untranslated show only after another kind of read.
  std::string_view buffered() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

  // Format: a line chunk is the text up to and including the first LF, but at
  // most max_length bytes (1..max_chunk_length), or what is left before the end.
  // Returns the chunk, empty only at the end of the data (or after a read
  // error). NUL is an ordinary byte: the chunk's length is the view's size.
  // The view stays valid until the next call on this reader.
  std::string_view read_chunk(std::size_t max_length);
  // Reads and drops up to count line chunks, as that many read_chunk calls
  // would; returns how many (fewer only at the end of the data).
  std::size_t skip_chunks(std::size_t count, std::size_t max_length);
  // Reads up to count line chunks and writes each to writer, as read_chunk and
  // TextWriter::write would; returns how many were read. Stops at the end of
  // the data, or after the chunk whose write failed.
  std::size_t copy_chunks(std::size_t count, TextWriter& writer, std::size_t max_length);

  // Reading ahead: read_ahead() makes now the read (or reads) that the next
  // refill would make, translates the text into a block of its own, and
  // that refill takes the block as it stands; what is read and what every
  // call returns stay the same. Only for reads that cannot wait (a regular
  // file): on a pipe it could wait for bytes that nobody needs.
  // prepare_read_ahead() tells whether one may be made now (not at the end,
  // no untranslated bytes, no block read ahead buffered); it gets the block
  // on first use (false without memory for it). read_ahead() may then run on
  // another thread while this one only reads the text already buffered
  // (buffered(), consume() and the bytes of a view), and must have returned
  // before any other call on this reader.
  bool prepare_read_ahead();
  void read_ahead();

  // True once the data has ended (every later read reports the end).
  bool at_end() const {
    return begin_ == end_ && raw_begin_ == raw_end_ && state_.stopped && !ahead_.ready;
  }
  // True when the data ended because the system reported a read error.
  bool failed() const { return state_.error_number != 0; }
  int error_number() const { return state_.error_number; }
  int fd() const { return fd_; }

 private:
  // What refill does with the text not yet handed out.
  enum class Unread { dropped, kept };
  // Where the reads stand.
  struct ReadState {
    bool stopped = false;     // end of file, byte 26 or read error seen: no more reads
    bool pending_cr = false;  // a CR ended the last block; the next byte decides what it is
    int error_number = 0;     // errno of the read error that stopped the stream, or 0
  };
  // Reads the next block and translates it, with the unread text kept in
  // front of the new text or dropped. Returns false when no new text came.
  bool refill(Unread unread);
  // Reads the next block into block (page-aligned) and cuts it at byte 26
  // where the rule says so; returns the end of the new bytes (block when
  // none came).
  char* read_block(char* block, ReadState& state);
  // Reads the next block into block behind the CR held back from the last
  // one, which goes in front of it, holds back a CR at its end in turn and
  // translates the rest; returns the end of the text, which starts where
  // the held-back CR went (block - 1) or else at block.
  char* read_text(char* block, ReadState& state);
  // Translates the raw bytes [raw, raw_end) in place; returns the new end.
  char* translate(char* raw, char* raw_end);
  // read_chunk on untranslated bytes: a chunk is found and translated where
  // it lies, so the rest of the block is never moved.
  std::string_view read_raw_chunk(std::size_t max_length);
  // Reads the next block behind the untranslated bytes, untranslated.
  // Returns false when no new bytes came.
  bool refill_raw();

  FileDescriptor owned_;  // the descriptor when this reader closes it
  int fd_;
  ReadRule rule_;
  ReadState state_;
  AlignedBlock storage_;
  char* block_ = nullptr;  // page-aligned start of the area the system reads into
  char* begin_ = nullptr;  // unread text
  char* end_ = nullptr;
  // Unread bytes not yet translated, left by read_chunk; only while no
  // translated text is buffered. Byte 26 is already cut off.
  char* raw_begin_ = nullptr;
  char* raw_end_ = nullptr;
  // The block read ahead, with the state its reads left; its text is
  // buffered while ready is set.
  struct Ahead {
    AlignedBlock storage;
    char* block = nullptr;  // page-aligned, front_room after the storage's start
    char* begin = nullptr;
    char* end = nullptr;
    ReadState state;
    bool ready = false;
  } ahead_;
};

// Translates a whole file held in memory, in place, as a TextReader under
// ReadRule::dos_text reads it: the first byte 26 ends the text, each CR LF
// pair becomes LF, any other CR stays (a CR at the end too). Returns the
// text's length.
std::size_t translate_dos_text(char* bytes, std::size_t size);

}  // namespace text_streams
