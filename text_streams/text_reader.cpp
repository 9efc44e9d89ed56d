#include "text_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "aligned_block.h"
#include "byte_scan.h"
#include "vector_forms.h"

namespace text_streams {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char end_of_file_mark = 26;  // Ctrl-Z: the DOS end of a text file

// Room in front of the aligned block for the text kept across a refill (a
// partial line chunk) and a held-back CR.
constexpr std::size_t front_room = page_size;
static_assert(TextReader::max_chunk_length + 1 < front_room);

}  // namespace

TextReader::TextReader(FileDescriptor fd, ReadRule rule)
    : TextReader(BorrowedDescriptor{fd.get()}, rule) {
  owned_ = std::move(fd);
}

TextReader::TextReader(BorrowedDescriptor fd, ReadRule rule)
    : fd_(fd.fd), rule_(rule), storage_(allocate_aligned(front_room + block_size)) {
  block_ = storage_.get() + front_room;
  begin_ = end_ = raw_begin_ = raw_end_ = block_;
}

namespace {

// Drops the CRs that the rule drops from [raw, raw_end), in place; returns
// the new end. Only the CRs dropped end a run: each run moves back once, by
// the CRs dropped before it. A CR followed by LF is dropped (the LF starts
// the next run); any other CR stays, unless every CR is dropped.
char* drop_crs(char* raw, char* raw_end, bool every_cr) {
  const LineKernels& kernels = line_kernels();
  char* out = raw;
  const char* in = raw;
  for (;;) {
    const char* cr = every_cr ? static_cast<const char*>(std::memchr(
                                    in, carriage_return, static_cast<std::size_t>(raw_end - in)))
                              : kernels.find_crlf(in, raw_end);
    const char* stop = cr != nullptr ? cr : raw_end;
    if (out != in) std::memmove(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    if (cr == nullptr) return out;
    in = cr + 1;
  }
}

}  // namespace

char* TextReader::translate(char* raw, char* raw_end) {
  return drop_crs(raw, raw_end, rule_ == ReadRule::drop_every_cr);
}

std::size_t translate_dos_text(char* bytes, std::size_t size) {
  const void* mark = std::memchr(bytes, end_of_file_mark, size);
  char* end = mark != nullptr ? bytes + (static_cast<const char*>(mark) - bytes) : bytes + size;
  return static_cast<std::size_t>(drop_crs(bytes, end, false) - bytes);
}

char* TextReader::read_block(char* block, ReadState& state) {
  ssize_t count;
  do {
    count = ::read(fd_, block, block_size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    state.error_number = errno;
    state.stopped = true;
    return block;
  }
  if (count == 0) {
    state.stopped = true;
    return block;
  }
  char* raw_end = block + count;
  if (rule_ != ReadRule::crlf_only) {
    char* mark =
        static_cast<char*>(std::memchr(block, end_of_file_mark, static_cast<std::size_t>(count)));
    if (mark != nullptr) {
      raw_end = mark;
      state.stopped = true;
    }
  }
  return raw_end;
}

char* TextReader::read_text(char* block, ReadState& state) {
  char* raw = block;
  if (state.pending_cr) *--raw = carriage_return;
  char* raw_end = read_block(block, state);
  state.pending_cr = false;
  // A CR at the end of a block waits for the byte that follows it.
  if (!state.stopped && raw_end > raw && raw_end[-1] == carriage_return) {
    state.pending_cr = true;
    --raw_end;
  }
  return translate(raw, raw_end);
}

bool TextReader::prepare_read_ahead() {
  if (state_.stopped || ahead_.ready || raw_begin_ != raw_end_) return false;
  if (!ahead_.storage) {
    ahead_.storage = try_allocate_aligned(front_room + block_size);
    if (!ahead_.storage) return false;
    ahead_.block = ahead_.storage.get() + front_room;
  }
  return true;
}

void TextReader::read_ahead() {
  // The reads refill would make: on until text comes or the data ends.
  ahead_.state = state_;
  do {
    ahead_.begin = ahead_.block - (ahead_.state.pending_cr ? 1 : 0);
    ahead_.end = read_text(ahead_.block, ahead_.state);
  } while (ahead_.end == ahead_.begin && !ahead_.state.stopped);
  ahead_.ready = true;
}

bool TextReader::refill(Unread unread) {
  if (raw_begin_ != raw_end_) {
    // Bytes that read_chunk left untranslated come first; nothing translated
    // is buffered alongside them.
    char* raw = raw_begin_;
    char* raw_end = raw_end_;
    raw_begin_ = raw_end_ = block_;
    if (!state_.stopped && raw_end[-1] == carriage_return) {
      state_.pending_cr = true;
      --raw_end;
    }
    begin_ = raw;
    end_ = translate(raw, raw_end);
    if (end_ != begin_) return true;
    unread = Unread::dropped;
  }
  std::size_t kept = unread == Unread::kept ? static_cast<std::size_t>(end_ - begin_) : 0;
  if (ahead_.ready) {
    // The text read ahead, with the unread text in front of it: the blocks
    // change places.
    ahead_.ready = false;
    if (kept != 0) std::memmove(ahead_.begin - kept, begin_, kept);
    std::swap(storage_, ahead_.storage);
    std::swap(block_, ahead_.block);
    raw_begin_ = raw_end_ = block_;
    begin_ = ahead_.begin - kept;
    end_ = ahead_.end;
    state_ = ahead_.state;
    return ahead_.end != ahead_.begin;
  }
  while (!state_.stopped) {
    // The unread text and a CR held back from the last block go in front of
    // the aligned block, so the system always reads into an aligned address.
    char* text = block_ - (state_.pending_cr ? 1 : 0);
    if (kept != 0) std::memmove(text - kept, begin_, kept);
    begin_ = text - kept;
    end_ = read_text(block_, state_);
    if (end_ != text) return true;
  }
  return false;
}

bool TextReader::refill_raw() {
  std::size_t kept = static_cast<std::size_t>(raw_end_ - raw_begin_);
  while (!state_.stopped) {
    // As in refill: the bytes kept and a CR that refill held back go in front
    // of the aligned block. A CR at the end stays: read_raw_chunk looks past it.
    char* raw = block_ - (state_.pending_cr ? 1 : 0);
    if (kept != 0) std::memmove(raw - kept, raw_begin_, kept);
    raw_begin_ = raw - kept;
    if (state_.pending_cr) *raw = carriage_return;
    raw_end_ = read_block(block_, state_);
    bool had_cr = state_.pending_cr;
    state_.pending_cr = false;
    if (had_cr || raw_end_ != block_) return true;
  }
  return false;
}

std::size_t TextReader::read(char* destination, std::size_t capacity) {
  if (capacity == 0) return 0;
  if (begin_ == end_ && !refill(Unread::dropped)) return 0;
  std::size_t count = std::min(capacity, static_cast<std::size_t>(end_ - begin_));
  std::memcpy(destination, begin_, count);
  begin_ += count;
  return count;
}

std::string_view TextReader::peek() {
  if (begin_ == end_) refill(Unread::dropped);
  return {begin_, static_cast<std::size_t>(end_ - begin_)};
}

std::string_view TextReader::read_chunk(std::size_t max_length) {
  max_length = std::clamp<std::size_t>(max_length, 1, max_chunk_length);
  // Every CR is dropped under drop_every_cr, so a chunk cannot be translated
  // where it lies; text that is translated already is handed out as it is.
  // Text read ahead is translated already.
  if (begin_ == end_ && rule_ != ReadRule::drop_every_cr && !ahead_.ready)
    return read_raw_chunk(max_length);
  for (;;) {
    std::size_t available = static_cast<std::size_t>(end_ - begin_);
    std::size_t limit = std::min(available, max_length);
    const char* lf = static_cast<const char*>(std::memchr(begin_, line_feed, limit));
    std::size_t length = lf != nullptr             ? static_cast<std::size_t>(lf - begin_) + 1
                         : available >= max_length ? max_length
                                                   : 0;
    if (length == 0) {
      if (refill(Unread::kept)) continue;
      length = available;  // the last piece before the end; empty at the end
    }
    std::string_view chunk(begin_, length);
    begin_ += length;
    return chunk;
  }
}

std::string_view TextReader::read_raw_chunk(std::size_t max_length) {
  for (;;) {
    char* raw = raw_begin_;
    std::size_t available = static_cast<std::size_t>(raw_end_ - raw);
    // A CR LF pair counts as one byte of the chunk, so one byte more is searched.
    std::size_t limit = std::min(available, max_length + 1);
    char* lf = find_byte(raw, raw + limit, line_feed);
    std::size_t length = 0;  // of the translated chunk
    std::size_t used = 0;    // raw bytes it takes up
    if (lf != nullptr) {
      std::size_t at = static_cast<std::size_t>(lf - raw);
      if (at != 0 && lf[-1] == carriage_return) {
        lf[-1] = line_feed;  // CR LF becomes LF where it lies
        length = at;
        used = at + 1;
      } else {
        length = used = std::min(at + 1, max_length);
      }
    } else if (available > max_length ||
               (available == max_length &&
                (raw[max_length - 1] != carriage_return || state_.stopped))) {
      // No LF within reach: the chunk is max_length bytes, and a CR at its
      // end is known not to precede an LF.
      length = used = max_length;
    } else if (refill_raw()) {
      continue;
    } else {
      // The last piece before the end (moved by the refill); empty at the end.
      raw = raw_begin_;
      length = used = static_cast<std::size_t>(raw_end_ - raw);
    }
    raw_begin_ = raw + used;
    return {raw, length};
  }
}

}  // namespace text_streams
