#include "decoded_output.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "error_report.h"
#include "line_ends.h"

namespace tolvex {

OutputCoverage output_coverage;

void DecodedOutput::attach(text_streams::TextWriter* writer, bool write_behind) {
  behind_.reset();
  writer_ = writer;
  write_behind_ = write_behind;
  begin_ = next_ = end_ = run_ = nullptr;
}

void DecodedOutput::make_room() {
  if (behind_) {
    begin_ = next_ = run_ = behind_->hand_over(run_, static_cast<std::size_t>(next_ - run_));
    if (begin_ == nullptr) {
      end_ = nullptr;
      report_error(output_write_failed);
    }
    end_ = begin_ + OutputWriter::block_size;
    return;
  }
  writer_->commit_verbatim(static_cast<std::size_t>(next_ - begin_));
  if (write_behind_ && begin_ != nullptr) {
    // The first full block: it is written here, and the later ones by a
    // thread when the blocks and the thread can be had, so that an output
    // of one block starts no thread.
    write_behind_ = false;
    try {
      behind_ = std::make_unique<OutputWriter>(*writer_);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    if (behind_) {
      if (!writer_->flush()) {
        begin_ = next_ = end_ = nullptr;
        report_error(output_write_failed);
      }
      begin_ = next_ = run_ = behind_->first_block();
      end_ = begin_ + OutputWriter::block_size;
      return;
    }
  }
  begin_ = next_ = writer_->verbatim_room(2);
  if (begin_ == nullptr) {
    end_ = nullptr;
    report_error(output_write_failed);
  }
  end_ = begin_ + writer_->verbatim_room_left();
}

void DecodedOutput::write_expanded(const char* bytes, std::size_t count, unsigned set) {
  while (count != 0) {
    if (end_ - next_ < 2) make_room();
    // put() needs two bytes of room before each decoded byte: a block is
    // full at its last byte only when that ends a CR LF (an LF here always
    // does), else one byte earlier.
    const auto room = static_cast<std::size_t>(end_ - next_);
    const std::size_t size = count < room ? count : bytes[room - 1] == '\n' ? room : room - 1;
    if (set != copied && behind_ &&
        behind_->add_from(run_, static_cast<std::size_t>(next_ - run_), bytes, size, set)) {
      run_ = next_;
      end_ -= size;
      ++output_coverage.pieces;
    } else {
      std::memcpy(next_, bytes, size);
      next_ += size;
    }
    bytes += size;
    count -= size;
  }
}

void DecodedOutput::release(unsigned set) {
  if (!behind_) return;
  behind_->release(set);
  if (!behind_->holds(set)) return;
  if (begin_ == nullptr) {
    // A write failed: the block is dropped, and nothing more is written.
    behind_->clear_pieces();
    return;
  }
  // The block's bytes in order in its own buffer: each own run moves up to
  // where it belongs, the last first, and the pieces from elsewhere are
  // copied into the gaps.
  const OutputWriter::Piece* const pieces = behind_->pieces();
  std::size_t total = static_cast<std::size_t>(next_ - run_);
  for (std::size_t k = 0; k < behind_->piece_count(); ++k) total += pieces[k].size;
  char* to = begin_ + total;
  to -= next_ - run_;
  std::memmove(to, run_, static_cast<std::size_t>(next_ - run_));
  for (std::size_t k = behind_->piece_count(); k-- != 0;) {
    to -= pieces[k].size;
    std::memmove(to, pieces[k].data, pieces[k].size);
  }
  behind_->clear_pieces();
  run_ = begin_;
  next_ = begin_ + total;
  end_ = begin_ + OutputWriter::block_size;
  ++output_coverage.gathered;
}

void DecodedOutput::write(const char* bytes, std::size_t count) {
  while (count != 0) {
    if (end_ - next_ < 2) make_room();
    const text_streams::Expansion done =
        text_streams::expand_line_ends(bytes, count, next_, static_cast<std::size_t>(end_ - next_));
    next_ += done.produced;
    bytes += done.consumed;
    count -= done.consumed;
  }
}

bool DecodedOutput::drain() {
  if (writer_ == nullptr) return true;
  if (behind_) {
    bool written = true;
    if (next_ != begin_ || behind_->piece_count() != 0)
      written = behind_->hand_over(run_, static_cast<std::size_t>(next_ - run_)) != nullptr;
    written = behind_->settle() && written;
    behind_.reset();
    begin_ = next_ = end_ = nullptr;
    return writer_->flush() && written;
  }
  writer_->commit_verbatim(static_cast<std::size_t>(next_ - begin_));
  begin_ = next_ = end_ = nullptr;
  return writer_->flush();
}

bool DecodedOutput::settle() { return !behind_ || behind_->settle(); }

void DecodedOutput::before_input_read(int input_fd) {
  if (!behind_) return;
  struct stat status;
  if (::fstat(input_fd, &status) == 0 && S_ISREG(status.st_mode)) return;
  pollfd ready{input_fd, POLLIN, 0};
  if (::poll(&ready, 1, 0) > 0) return;
  if (!behind_->settle()) report_error(output_write_failed);
}

}  // namespace tolvex
