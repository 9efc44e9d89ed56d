#pragma once
// The bulk scans of vector_forms.h written once over the masks of one form:
// included by the file of each form, which supplies a type Masks with
//   equal(at, value)          the 64-bit mask of at[0..63] == value
//   bits(mask), lowest(mask), highest(mask)   count and bit positions
//   use_blocks                whether the block loop of expand_lf pays
//   copy_run(out, in, length) copies length (0..64) bytes; it may read up to
//                             overread bytes past in + length and write up
//                             to slack bytes past out + length
// or, in place of copy_run, its own
//   expand_block(in, lf, out) writes in[0..63] with each LF (bits of lf) as
//                             CR LF and returns the new end of out, within
//                             the same overread and slack
// Everything here is a member of a template on Masks, so each form's
// instantiation is its own code, compiled for that form's instruction set
// alone; nothing is shared with code built for another form.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_forms.h"

namespace text_streams::kernels {

template <typename Masks>
struct LineScan {
  static constexpr std::size_t step = 64;  // bytes per mask
  static constexpr char carriage_return = '\r';
  static constexpr char line_feed = '\n';

  static std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

  // Chunks of a line of length bytes, its LF included: most lines are one.
  static std::uint64_t chunks_of_line(std::uint64_t length, std::size_t max_length) {
    return length <= max_length ? 1 : (length + max_length - 1) / max_length;
  }

  // Adds one block of 64 bytes whose LFs are the bits of lf_mask: lines
  // between two LFs of a block are at most 64 bytes, one chunk each when
  // max_length >= 64.
  static void tally_block(ChunkTally& tally, std::uint64_t lf_mask, std::size_t max_length) {
    if (lf_mask == 0) {
      tally.line_length += step;
      return;
    }
    tally.chunks += chunks_of_line(tally.line_length + Masks::lowest(lf_mask) + 1, max_length) +
                    Masks::bits(lf_mask) - 1;
    tally.line_length = step - 1 - Masks::highest(lf_mask);
  }

  // Adds the bytes [at, at + size) one line at a time.
  static void tally_bytes(const char* at, std::size_t size, std::size_t max_length,
                          ChunkTally& tally) {
    const char* end = at + size;
    while (at != end) {
      const void* found = std::memchr(at, line_feed, static_cast<std::size_t>(end - at));
      if (found == nullptr) {
        tally.line_length += static_cast<std::uint64_t>(end - at);
        return;
      }
      const char* lf = static_cast<const char*>(found);
      tally.chunks +=
          chunks_of_line(tally.line_length + static_cast<std::uint64_t>(lf - at) + 1, max_length);
      tally.line_length = 0;
      at = lf + 1;
    }
  }

  static void count_chunks(const char* at, std::size_t size, std::size_t max_length,
                           ChunkTally& tally) {
    const char* end = at + size;
    if (Masks::use_blocks && max_length >= step) {
      for (; static_cast<std::size_t>(end - at) >= step; at += step)
        tally_block(tally, Masks::equal(at, line_feed), max_length);
    }
    tally_bytes(at, static_cast<std::size_t>(end - at), max_length, tally);
  }

  // Writes in[0..63] with each LF (the bits of lf_mask) as CR LF and returns
  // the new end of out: the runs between LFs by copy_run, unless the form
  // expands a block its own way.
  static char* expand_block(const char* in, std::uint64_t lf_mask, char* out) {
    if constexpr (requires { Masks::expand_block(in, lf_mask, out); }) {
      return Masks::expand_block(in, lf_mask, out);
    } else {
      std::size_t start = 0;
      for (; lf_mask != 0; lf_mask &= lf_mask - 1) {
        std::size_t lf = Masks::lowest(lf_mask);
        Masks::copy_run(out, in + start, lf - start);
        out += lf - start;
        out[0] = carriage_return;
        out[1] = line_feed;
        out += 2;
        start = lf + 1;
      }
      Masks::copy_run(out, in + start, step - start);
      return out + step - start;
    }
  }

  static Expansion expand_lf(const char* in, std::size_t size, char* out, std::size_t room,
                             std::size_t max_length, ChunkTally* tally) {
    const char* at = in;
    const char* end = in + size;
    char* to = out;
    char* limit = out + room;
    if (Masks::use_blocks && (tally == nullptr || max_length >= step)) {
      // A block writes at most 128 bytes and the slack behind them.
      while (static_cast<std::size_t>(end - at) >= step + Masks::overread &&
             static_cast<std::size_t>(limit - to) >= 2 * step + Masks::slack) {
        std::uint64_t lf_mask = Masks::equal(at, line_feed);
        if (tally != nullptr) tally_block(*tally, lf_mask, max_length);
        to = expand_block(at, lf_mask, to);
        at += step;
      }
    }
    // The rest a line at a time, as far as the room goes.
    while (at != end && to != limit) {
      std::size_t span =
          smaller(static_cast<std::size_t>(end - at), static_cast<std::size_t>(limit - to));
      const void* found = std::memchr(at, line_feed, span);
      std::size_t run =
          found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - at) : span;
      std::memcpy(to, at, run);
      to += run;
      if (tally != nullptr) tally->line_length += run;
      at += run;
      if (found == nullptr) continue;
      if (limit - to < 2) break;  // the pair is never cut
      to[0] = carriage_return;
      to[1] = line_feed;
      to += 2;
      if (tally != nullptr) tally_bytes(at, 1, max_length, *tally);
      ++at;
    }
    return {static_cast<std::size_t>(at - in), static_cast<std::size_t>(to - out)};
  }

  static const char* find_crlf(const char* at, const char* end) {
    if (Masks::use_blocks) {
      // Each byte compared with CR and the byte after it with LF, with no
      // branch on a CR alone: in compressed or binary data one block in
      // five holds a CR, a branch the processor cannot foresee. A step reads
      // the byte after its block, so it needs end - at > 64.
      for (; end - at > static_cast<std::ptrdiff_t>(step); at += step) {
        std::uint64_t pairs = Masks::equal(at, carriage_return) & Masks::equal(at + 1, line_feed);
        if (pairs != 0) return at + Masks::lowest(pairs);
      }
    }
    for (; end - at > 1; ++at) {
      if (at[0] == carriage_return && at[1] == line_feed) return at;
    }
    return nullptr;
  }

  static ChunkRun scan_whole_chunks(const char* at, const char* end, std::size_t count,
                                    std::size_t max_length, BareLf bare_lf_rule) {
    const bool stop_at_bare_lf = bare_lf_rule == BareLf::ends_run;
    // The run so far: it ends where the line being scanned starts.
    const char* line = at;
    std::size_t chunks = 0;
    bool bare_lf = false;
    if (count == 0) return {line, chunks, bare_lf};
    // True when the line ending in the LF at lf is one chunk: its raw length,
    // LF included, fits, or exceeds by the CR of a CR LF pair.
    auto one_chunk = [&line, max_length](const char* lf) {
      auto raw_length = static_cast<std::size_t>(lf - line) + 1;
      return raw_length <= max_length ||
             (raw_length == max_length + 1 && lf[-1] == carriage_return);
    };
    // Takes the line ending at lf; false when the run must end there.
    auto take = [&](const char* lf) {
      if (!one_chunk(lf)) return false;
      bool bare = lf == line || lf[-1] != carriage_return;
      line = lf + 1;
      ++chunks;
      bare_lf = bare;
      return !(bare && stop_at_bare_lf) && chunks != count;
    };
    const char* block = at;
    if (Masks::use_blocks) {
      // Lines of at most 64 bytes between the first and the last LF of a
      // block fit any chunk length of 64 or more: a block whose first line
      // fits, where the count is not reached and no LF stands bare (when that
      // matters), is taken whole without a branch on its LFs.
      const bool whole_blocks = max_length >= step;
      std::uint64_t cr_carry = 0;  // the last byte of the previous block was a CR
      for (; static_cast<std::size_t>(end - block) >= step; block += step) {
        std::uint64_t lf_mask = Masks::equal(block, line_feed);
        std::uint64_t bare_mask = 0;
        if (stop_at_bare_lf) {
          std::uint64_t cr_mask = Masks::equal(block, carriage_return);
          bare_mask = lf_mask & ~(cr_mask << 1 | cr_carry);
          cr_carry = cr_mask >> (step - 1);
        }
        const std::size_t lines = Masks::bits(lf_mask);
        // Without an LF the line only grows over the block; with one, the
        // first line ends at it.
        const std::size_t reach = lf_mask != 0 ? Masks::lowest(lf_mask) + 1 : step;
        if (whole_blocks && bare_mask == 0 && chunks + lines < count &&
            static_cast<std::size_t>(block + reach - line) <= max_length) {
          line = lf_mask != 0 ? block + Masks::highest(lf_mask) + 1 : line;
          chunks += lines;
          bare_lf = lf_mask != 0 ? false : bare_lf;
          continue;
        }
        if (lf_mask == 0) {
          // The line cannot be one chunk any more.
          if (static_cast<std::size_t>(block + step - line) > max_length)
            return {line, chunks, bare_lf};
          continue;
        }
        for (; lf_mask != 0; lf_mask &= lf_mask - 1) {
          if (!take(block + Masks::lowest(lf_mask))) return {line, chunks, bare_lf};
        }
      }
    }
    for (const char* at_byte = block; at_byte != end; ++at_byte) {
      if (*at_byte != line_feed) continue;
      if (!take(at_byte)) break;
    }
    return {line, chunks, bare_lf};
  }

  static constexpr LineKernels table(VectorForm form) {
    return {form, &scan_whole_chunks, &count_chunks, &expand_lf, &find_crlf};
  }
};

}  // namespace text_streams::kernels

namespace text_streams::kernels {

// The tables of the forms compiled into this build (vector_forms.cpp picks).
extern const LineKernels portable_kernels;
#if defined(DOSTEXT_X86_FORMS)
extern const LineKernels sse2_kernels;
extern const LineKernels avx2_kernels;
extern const LineKernels avx512_kernels;
#endif

}  // namespace text_streams::kernels
