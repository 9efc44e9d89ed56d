#include "text_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "aligned_block.h"
#include "line_ends.h"

namespace text_streams {

namespace {

// Bytes handed to the system between two requests to start writing them out:
// large enough that a request costs nothing to speak of, small enough that
// the disk starts early.
constexpr std::size_t early_write_out_step = 8 * 1024 * 1024;
// Verbatim bytes of at least this size go to the system from where they are,
// without a copy into the block: a system call per piece of this size costs
// less than the copy.
constexpr std::size_t write_through_size = 64 * 1024;

}  // namespace

TextWriter::TextWriter(FileDescriptor fd)
    : owned_(std::move(fd)), fd_(owned_.get()), storage_(allocate_aligned(block_size)) {
  block_ = storage_.get();
}

TextWriter::TextWriter(BorrowedDescriptor fd) : fd_(fd.fd), storage_(allocate_aligned(block_size)) {
  block_ = storage_.get();
}

bool TextWriter::empty_if_pending() {
  if (!empty_pending_) return true;
  empty_pending_ = false;
  // A file that is empty already is left alone: emptying it would make some
  // file systems (ext4's replace-by-truncate rule) write all its data out at
  // close, a wait the size of the file.
  struct stat status;
  if (::fstat(fd_, &status) == 0 && status.st_size == 0) return true;
  if (::ftruncate(fd_, 0) == 0) return true;
  error_number_ = errno;
  return false;
}

bool TextWriter::write_out(const char* data, std::size_t size) {
  if (size != 0 && !empty_if_pending()) return false;
  while (size != 0) {
    ssize_t count = ::write(fd_, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      error_number_ = errno;
      return false;
    }
    if (count == 0) {
      error_number_ = EIO;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
    not_started_ += static_cast<std::size_t>(count);
  }
  start_write_out_if_due();
  return true;
}

bool TextWriter::write_out(iovec* pieces, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) total += pieces[k].iov_len;
  if (total != 0 && !empty_if_pending()) return false;
  while (count != 0) {
    if (pieces->iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    ssize_t written =
        ::writev(fd_, pieces, static_cast<int>(std::min<std::size_t>(count, IOV_MAX)));
    if (written < 0) {
      if (errno == EINTR) continue;
      error_number_ = errno;
      return false;
    }
    if (written == 0) {
      error_number_ = EIO;
      return false;
    }
    not_started_ += static_cast<std::size_t>(written);
    // Past the pieces written whole, into the one written in part.
    for (auto left = static_cast<std::size_t>(written); left != 0;) {
      const std::size_t step = std::min(left, pieces->iov_len);
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + step;
      pieces->iov_len -= step;
      left -= step;
      if (pieces->iov_len == 0) {
        ++pieces;
        --count;
      }
    }
  }
  start_write_out_if_due();
  return true;
}

void TextWriter::start_write_out_if_due() {
  if (write_out_early_ && not_started_ >= early_write_out_step) {
    not_started_ = 0;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only a request to start: what fails here fails again at sync(), which reports it.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
}

bool TextWriter::write(std::string_view text) {
  if (error_number_ != 0) return false;
  // A block is handed to the system at the same points whatever the text:
  // when fewer than two bytes of room are left (expand_line_ends' rule).
  while (!text.empty()) {
    if (block_size - used_ < 2 && !flush()) return false;
    Expansion done = expand_line_ends(text.data(), text.size(), block_ + used_, block_size - used_);
    used_ += done.produced;
    text.remove_prefix(done.consumed);
  }
  return true;
}

bool TextWriter::write_verbatim(std::string_view bytes) {
  if (error_number_ != 0) return false;
  if (large_pieces_through_ && bytes.size() >= write_through_size) {
    // What is buffered and the bytes in one system call, the bytes straight
    // from where the caller holds them.
    iovec pieces[2] = {{block_, used_}, {const_cast<char*>(bytes.data()), bytes.size()}};
    used_ = 0;
    return write_out(pieces, 2);
  }
  while (!bytes.empty()) {
    if (used_ == block_size && !flush()) return false;
    std::size_t count = std::min(bytes.size(), block_size - used_);
    std::memcpy(block_ + used_, bytes.data(), count);
    used_ += count;
    bytes.remove_prefix(count);
  }
  return true;
}

char* TextWriter::verbatim_room(std::size_t count) {
  if (error_number_ != 0) return nullptr;
  if (block_size - used_ < count && !flush()) return nullptr;
  return block_ + used_;
}

bool TextWriter::flush() {
  if (error_number_ != 0) return false;
  std::size_t size = used_;
  used_ = 0;
  return write_out(block_, size);
}

bool TextWriter::sync() {
  if (!flush()) return false;
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    // EINVAL/EROFS: the descriptor (a pipe, a terminal) has no storage to sync.
    error_number_ = errno;
    return false;
  }
  return true;
}

bool TextWriter::close() {
  bool written = flush();
  if (owned_ && !owned_.close() && written) {
    error_number_ = errno;
    written = false;
  }
  return written;
}

}  // namespace text_streams
