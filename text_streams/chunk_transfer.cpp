// Skipping and copying runs of line chunks without handing out each chunk.
//
// Format: in the untranslated bytes of a DOS text stream, a line that ends in
// LF within the buffer and whose text (a CR LF pair counted as one byte) fits
// the chunk length is exactly one chunk, and its bytes on disk are already the
// bytes a TextWriter would write for it unless its LF stands without a CR.
// Such lines are taken 64 bytes at a time from a mask of their LFs; anything
// else (a long line, a line that runs past the buffer, text already
// translated) goes through read_chunk, one chunk at a time. The scan itself
// is LineKernels::scan_whole_chunks (vector_forms.h).

#include <algorithm>
#include <cstdint>

#include "text_reader.h"
#include "text_writer.h"
#include "vector_forms.h"

namespace text_streams {

std::size_t TextReader::skip_chunks(std::size_t count, std::size_t max_length) {
  max_length = std::clamp<std::size_t>(max_length, 1, max_chunk_length);
  std::size_t done = 0;
  while (done != count) {
    if (begin_ == end_ && raw_begin_ != raw_end_) {
      ChunkRun run = line_kernels().scan_whole_chunks(raw_begin_, raw_end_, count - done,
                                                      max_length, BareLf::continues_run);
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
      ChunkRun run = line_kernels().scan_whole_chunks(raw_begin_, raw_end_, count - done,
                                                      max_length, BareLf::ends_run);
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
