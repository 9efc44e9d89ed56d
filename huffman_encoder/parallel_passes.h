#pragma once
// The two passes on several threads: the text cut into parts, each part
// counted and then coded on its own, the parts' codes joined in order.
//
// Format: both passes give exactly what the single pass gives. The pair
// counts of the parts add up, given for each part the byte of text before
// it; once the codes are fixed a part's codes are a string of bits that
// depends on nothing but its text and that byte, and the stream is the
// strings one after the other, each starting at the bit where the one
// before ended.
//
// Parts are cut in the file's bytes, before the CR LF rule: a CR that ends
// a part and an LF that starts the next are a pair like any other, so a
// part reads one byte past its end to know what its last CR is, and two
// bytes before its start to know the byte of text before it (the byte
// before the start, unless that is a CR dropped from a pair, whose own
// predecessor is then the byte, since a CR before a CR always stays).

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bit_writer.h"
#include "code_construction.h"
#include "symbol_counts.h"
#include "work_pool.h"

namespace huffman_encoder {

// Where the text is read from: a file that can be read at any offset, or
// memory.
struct PartedText {
  int fd = -1;                   // read with pread, when memory is null
  const char* memory = nullptr;  // the text itself (no CR LF rule)
  std::uint64_t start = 0;       // offset of the first byte in fd
  std::uint64_t size = 0;        // bytes from start: file bytes, or text bytes
  bool crlf_rule = false;        // file bytes, read with CR LF as LF
  std::size_t part_size = 0;     // bytes of a part (the last may have fewer); at least 2
};

// How a pass ended.
struct PassResult {
  enum Outcome {
    done,
    read_failed,    // a read failed (error_number)
    changed,        // the file is not the size it had (or no longer the text counted)
    out_of_memory,  // a part's buffer could not grow
    write_failed,   // the bit writer's sink failed
  } outcome = done;
  int error_number = 0;
};

// Texts smaller than this are counted and coded on the calling thread
// alone: starting threads takes longer than they save.
constexpr std::uint64_t min_parted_size = 2 * 1024 * 1024;

// The part size for a text of size bytes on threads threads: parts of
// 512 KiB (as fast as larger ones, and their buffers stay in a processor's
// cache), smaller when that would leave a thread with fewer than four (so
// that the last parts, which finish at different times, are short); never
// below 64 KiB.
std::size_t part_size_for(std::uint64_t size, unsigned threads);

// Counts the text (counts must be all zero). Every part is read once.
PassResult count_parts(text_streams::WorkPool& pool, const PartedText& text, SymbolCounts& counts);

// Where the coding pass in parts puts the stream: in order, a few parts'
// bytes at a time.
struct StreamSink {
  // Writes the pieces, one after the other (it may change the pieces);
  // false when that failed.
  std::function<bool(iovec* pieces, std::size_t count)> write;
  bool lf_as_crlf = false;  // the file's form: every LF of the stream as CR LF
};

// Writes the codes of the text after what out holds: out hands its whole
// bytes to its own sink first, and the stream from there to its end (the
// last byte padded) goes to sink; out is then empty (it is left as it is
// for a text of no bytes). The text's parts are coded, shifted to their
// place in the stream and written on the pool's threads, each part written
// once it and the parts before it are placed. text_length is the length the
// counting pass found. When part_bits is given, it receives the bit at
// which each part's codes start in the stream.
// Memory: two parts' buffers for each thread, each a part's bytes, room for
// its codes that grows only when they take more than 4 bits a byte, and its
// placed bytes.
PassResult code_parts(text_streams::WorkPool& pool, const PartedText& text, const CodePlan& plan,
                      std::uint64_t text_length, BitWriter& out, const StreamSink& sink,
                      std::vector<std::uint64_t>* part_bits = nullptr);

}  // namespace huffman_encoder
