#pragma once
// Buffered writing of DOS text files and streams.
//
// A TextWriter writes every LF as CR LF and every other byte unchanged, and
// appends nothing at close. Output is collected in a large page-aligned block.
// Failures are sticky: once a write has failed, every later call reports
// failure, so the caller can check once, at the point that matters.

#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "aligned_block.h"
#include "file_descriptor.h"

namespace text_streams {

class TextWriter {
 public:
  // System writes of less than this are markedly slower.
  static constexpr std::size_t block_size = 256 * 1024;

  // Writes to fd and closes it at close(), or at destruction without
  // reporting: only close() can tell whether the last bytes reached the file.
  explicit TextWriter(FileDescriptor fd);
  // Writes to a descriptor that stays open (a standard stream).
  explicit TextWriter(BorrowedDescriptor fd);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Appends text with LF expanded to CR LF. Returns false if this or any
  // earlier write has failed.
  bool write(std::string_view text);
  bool put(char byte) { return write(std::string_view(&byte, 1)); }
  // Appends bytes that are in their on-disk form already, unchanged. After
  // pass_large_pieces_through() a large piece is handed to the system at
  // once, with what is buffered before it, instead of a block at a time.
  bool write_verbatim(std::string_view bytes);
  // For a file whose failed writes all end the same way: large verbatim
  // pieces then go to the system without a copy into the block, and a
  // failure shows at the write of such a piece rather than at the write
  // that fills a block.
  void pass_large_pieces_through() { large_pieces_through_ = true; }
  // For callers that put bytes in their on-disk form straight into the
  // block: at least count (1..block_size) free bytes there, after handing
  // the block to the system when it has fewer; nullptr once a write has
  // failed. The room lasts until the next call on this writer other than
  // commit_verbatim, which takes bytes written into it.
  char* verbatim_room(std::size_t count);
  void commit_verbatim(std::size_t count) { used_ += count; }
  std::size_t verbatim_room_left() const { return block_size - used_; }

  // Hands what is buffered and then size bytes of data (in their on-disk
  // form) to the system, without copying them into the block. Returns false
  // on any failure so far, writing nothing once a write has failed.
  bool write_through(const char* data, std::size_t size) {
    return flush() && write_out(data, size);
  }
  // The same for count pieces, one after the other, in as few system calls
  // as they take; the pieces are changed as they are written.
  bool write_through(iovec* pieces, std::size_t count) {
    return flush() && write_out(pieces, count);
  }

  // Hands everything buffered to the system. Returns false on any failure so far.
  bool flush();
  // flush(), then asks the system to put the file on stable storage.
  bool sync();
  // For a file that sync() will end: from now on the system is asked to start
  // writing out what it was handed every few MiB, so that the disk works while
  // the text is still being made and sync() waits for little more than the
  // last of it. Changes no byte and reports nothing.
  void write_out_early() { write_out_early_ = true; }
  // For a regular file opened as it was (WriteMode::keep): it is emptied
  // just before the first bytes are handed to the system, so a run that
  // writes nothing leaves it exactly as it was (bytes, mode, inode). A
  // failure to empty it is a failed write.
  void empty_before_first_write() { empty_pending_ = true; }
  // flush(), then closes an owned descriptor. Returns false on any failure so far,
  // including one that the system reports only at close.
  bool close();

  bool failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }
  int fd() const { return fd_; }

 private:
  bool write_out(const char* data, std::size_t size);
  bool write_out(iovec* pieces, std::size_t count);
  // Asks the system to start writing out what it was handed, when
  // write_out_early() was called and enough has come since the last time.
  void start_write_out_if_due();
  // Empties the file when empty_before_first_write() asked for it and it
  // has not been done; false (error_number_ set) when that fails.
  bool empty_if_pending();

  FileDescriptor owned_;  // the descriptor when this writer closes it
  int fd_;
  int error_number_ = 0;  // errno of the first failure, or 0
  AlignedBlock storage_;
  char* block_ = nullptr;              // page-aligned buffer of block_size bytes
  std::size_t used_ = 0;               // bytes of block_ waiting to be written
  bool write_out_early_ = false;       // set by write_out_early()
  bool large_pieces_through_ = false;  // set by pass_large_pieces_through()
  bool empty_pending_ = false;         // set by empty_before_first_write(), until done
  std::size_t not_started_ = 0;        // bytes handed to the system since the last early write-out
};

}  // namespace text_streams
