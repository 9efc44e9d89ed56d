// Skipping and copying runs of line chunks without handing out each chunk.
//
// Format: in the untranslated bytes of a DOS text stream, a line that ends in
// LF within the buffer and whose text (a CR LF pair counted as one byte) fits
// the chunk length is exactly one chunk, and its bytes on disk are already the
// bytes a TextWriter would write for it unless its LF stands without a CR.
// Such lines are taken 64 bytes at a time from a mask of their LFs; anything
// else (a long line, a line that runs past the buffer, text already
// translated) goes through read_chunk, one chunk at a time.

#include <algorithm>
#include <cstdint>

#include "byte_masks.h"
#include "text_reader.h"
#include "text_writer.h"

namespace text_streams {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr std::size_t step = mask_width;

// What scan_whole_chunks found: the bytes [begin, end) hold chunks whole
// lines; when bare_lf is set the last of them ends in an LF without a CR.
struct ChunkRun {
  const char* end;
  std::size_t chunks;
  bool bare_lf;
};

// Whether a run of whole chunks goes on past a line whose LF has no CR before
// it (a copy must translate that line; a skip need not).
enum class BareLf { continues_run, ends_run };

// The longest run of at most count whole lines at the front of the
// untranslated bytes [at, end) that are one chunk each. With BareLf::ends_run
// the run ends after the first line whose LF has no CR before it.
// [at, end) begins at a chunk boundary, so an LF at `at` has no CR before it.
ChunkRun scan_whole_chunks(const char* at, const char* end, std::size_t count,
                           std::size_t max_length, BareLf bare_lf_rule) {
  const bool stop_at_bare_lf = bare_lf_rule == BareLf::ends_run;
  ChunkRun run{at, 0, false};
  const char* line = at;  // start of the line being scanned
  // True when the line ending in the LF at lf is one chunk: its raw length,
  // LF included, fits, or exceeds by the CR of a CR LF pair.
  auto one_chunk = [&](const char* lf) {
    auto raw_length = static_cast<std::size_t>(lf - line) + 1;
    return raw_length <= max_length ||
           (raw_length == max_length + 1 && lf[-1] == carriage_return);
  };
  // Takes the line ending at lf; false when the run must end there.
  auto take = [&](const char* lf) {
    if (!one_chunk(lf)) return false;
    bool bare = lf == line || lf[-1] != carriage_return;
    line = lf + 1;
    run = {line, run.chunks + 1, bare};
    return !(bare && stop_at_bare_lf) && run.chunks != count;
  };
  const char* block = at;
  std::uint64_t cr_carry = 0;  // the last byte of the previous block was a CR
  for (; static_cast<std::size_t>(end - block) >= step; block += step) {
    std::uint64_t lf_mask = byte_mask(block, line_feed);
    if (lf_mask == 0) {
      // No LF: the line only grows; once it cannot be one chunk, stop.
      if (static_cast<std::size_t>(block + step - line) > max_length) return run;
      cr_carry = static_cast<std::uint64_t>(block[step - 1] == carriage_return);
      continue;
    }
    std::uint64_t bare_mask = 0;
    if (stop_at_bare_lf) {
      std::uint64_t cr_mask = byte_mask(block, carriage_return);
      bare_mask = lf_mask & ~(cr_mask << 1 | cr_carry);
      cr_carry = cr_mask >> (step - 1);
    }
    // Lines of at most 64 bytes between the first and the last LF of the
    // block fit any chunk length of 64 or more: only the first needs a look.
    std::size_t lines = bits_set(lf_mask);
    const char* first = block + lowest_bit(lf_mask);
    if (max_length >= step && bare_mask == 0 && run.chunks + lines < count && one_chunk(first)) {
      line = block + highest_bit(lf_mask) + 1;
      run = {line, run.chunks + lines, false};
      continue;
    }
    for (; lf_mask != 0; lf_mask &= lf_mask - 1) {
      if (!take(block + lowest_bit(lf_mask))) return run;
    }
  }
  for (const char* at_byte = block; at_byte != end; ++at_byte) {
    if (*at_byte != line_feed) continue;
    if (!take(at_byte)) return run;
  }
  return run;
}

}  // namespace

std::size_t TextReader::skip_chunks(std::size_t count, std::size_t max_length) {
  max_length = std::clamp<std::size_t>(max_length, 1, max_chunk_length);
  std::size_t done = 0;
  while (done != count) {
    if (begin_ == end_ && raw_begin_ != raw_end_) {
      ChunkRun run = scan_whole_chunks(raw_begin_, raw_end_, count - done, max_length, BareLf::continues_run);
      raw_begin_ = const_cast<char*>(run.end);
      done += run.chunks;
      if (done == count) break;
    }
    if (read_chunk(max_length).empty()) break;
    ++done;
  }
  return done;
}

std::size_t TextReader::copy_chunks(std::size_t count, TextWriter& writer, std::size_t max_length) {
  max_length = std::clamp<std::size_t>(max_length, 1, max_chunk_length);
  std::size_t done = 0;
  while (done != count) {
    if (begin_ == end_ && raw_begin_ != raw_end_) {
      ChunkRun run = scan_whole_chunks(raw_begin_, raw_end_, count - done, max_length, BareLf::ends_run);
      if (run.chunks != 0) {
        // The bytes go out as they are on disk; a bare LF becomes CR LF.
        std::string_view bytes(raw_begin_, static_cast<std::size_t>(run.end - raw_begin_));
        raw_begin_ = const_cast<char*>(run.end);
        done += run.chunks;
        bool written = run.bare_lf ? writer.write_verbatim(bytes.substr(0, bytes.size() - 1)) &&
                                         writer.write("\n")
                                   : writer.write_verbatim(bytes);
        if (!written) return done;
        // After a bare LF the scan goes on; otherwise read_chunk takes the next chunk.
        if (done == count) break;
        if (run.bare_lf) continue;
      }
    }
    std::string_view chunk = read_chunk(max_length);
    if (chunk.empty()) break;
    ++done;
    if (!writer.write(chunk)) break;
  }
  return done;
}

}  // namespace text_streams
