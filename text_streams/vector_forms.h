#pragma once
// The bulk scans of the text streams in several forms, one for each kind of
// processor the package may run on, and the choice of the form at run time.
//
// The package is built for the baseline of its architecture, so the wider
// forms are compiled apart (each in a file of its own, for its instruction
// set) and chosen once per process by what the processor reports. Every form
// gives exactly the results of the portable one, which is plain C++.

#include <cstddef>
#include <cstdint>
#include <span>

namespace text_streams {

enum class VectorForm {
  portable,  // plain C++, a byte at a time
  sse2,      // 16-byte compares (the baseline of x86-64), popcount in software
  avx2,      // 32-byte compares, popcount, bit scans and bit deposits in hardware
  avx512,    // 64-byte compares into mask registers, byte expansion (VBMI2)
};

// The name of a form, for messages and test names.
const char* form_name(VectorForm form);

// What scan_whole_chunks found: the untranslated bytes [start, end) hold
// chunks whole lines; when bare_lf is set the last of them ends in an LF
// without a CR before it.
struct ChunkRun {
  const char* end;
  std::size_t chunks;
  bool bare_lf;
};

// Whether a run of whole chunks goes on past a line whose LF has no CR before
// it (a copy must translate that line; a skip need not).
enum class BareLf { continues_run, ends_run };

// The line chunks of text handed over in pieces: the chunks of the lines
// ended so far and the length of the line not yet ended.
struct ChunkTally {
  std::uint64_t chunks = 0;
  std::uint64_t line_length = 0;
};

// How far an expansion got: input bytes taken and bytes written.
struct Expansion {
  std::size_t consumed;
  std::size_t produced;
};

// The bulk scans of one form. Each gives the same result in every form.
struct LineKernels {
  VectorForm form;
  // The longest run of at most count whole lines at the front of the
  // untranslated DOS text [at, end) that are one chunk of at most max_length
  // (1..2048) bytes each, a CR LF pair counted as one byte. With
  // BareLf::ends_run the run ends after the first line whose LF has no CR
  // before it. [at, end) begins at a chunk boundary, so an LF at `at` has no
  // CR before it.
  ChunkRun (*scan_whole_chunks)(const char* at, const char* end, std::size_t count,
                                std::size_t max_length, BareLf rule);
  // Adds the text [at, at + size) to the tally of chunks of at most
  // max_length (1..2048) bytes.
  void (*count_chunks)(const char* at, std::size_t size, std::size_t max_length, ChunkTally& tally);
  // Writes the text [in, in + size) to out with every LF as CR LF, as much of
  // it as fits in room bytes (never a CR LF pair cut in two), and returns how
  // much was taken and written. With a tally (max_length as above) it also
  // counts the chunks of the text taken, in the same pass.
  Expansion (*expand_lf)(const char* in, std::size_t size, char* out, std::size_t room,
                         std::size_t max_length, ChunkTally* tally);
  // The first CR in [at, end) that an LF follows within [at, end), or nullptr.
  const char* (*find_crlf)(const char* at, const char* end);
};

// The kernels of the widest form that this processor can run, chosen once.
const LineKernels& line_kernels();

// The kernels of one form, or nullptr when this build or this processor has
// no such form; for tests, which run every form against the portable one.
const LineKernels* kernels_of(VectorForm form);

// Every form that kernels_of gives on this processor, narrowest first.
std::span<const VectorForm> available_forms();

}  // namespace text_streams
