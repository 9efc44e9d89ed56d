#pragma once
// Copying one input file's text into its here-document.

#include <string_view>

#include "text_reader.h"
#include "text_writer.h"

namespace shellwrap {

enum class CopyResult {
  copied,       // the text and the closing end-marker line are written
  read_error,   // the input failed; the section is left without its end-marker line
  write_error,  // the output failed
};

// Copies the text of input (read by whole buffers) to output after a section
// opening written by the caller, and closes it with the end-marker line.
// Format: the text reaches the archive unchanged, with an LF added when it
// does not end in one, so the end-marker line stands on a line of its own. A
// text line equal to the marker in force would end the here-document early,
// so before such a line the copy writes the end-marker line and a
// here-document line that appends to the same file with the other marker:
// sh then rebuilds the text exactly. Works on pipes as on files, in one pass.
CopyResult copy_text(text_streams::TextReader& input, text_streams::TextWriter& output,
                     std::string_view name);

}  // namespace shellwrap
