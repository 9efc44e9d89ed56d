#include "text_copy.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive_layout.h"

namespace shellwrap {

namespace {

using text_streams::TextReader;
using text_streams::TextWriter;

// Every end marker starts with this byte, so only lines starting with it need
// a closer look; prose has few of them.
constexpr char marker_lead = '/';

// One file's copy: the marker in force and what is known of the line being read.
struct HereDocumentCopy {
  TextWriter& output;
  std::string_view name;
  Marker marker = Marker::primary;
  std::string marker_text;  // end_marker(name, marker)
  // Length of the start of the current line, read but not yet written, that
  // equals the start of marker_text: the bytes that follow decide whether the
  // line is the marker. The held bytes are marker_text's, so they are not kept.
  std::size_t held = 0;
  bool at_line_start = true;  // the text so far is empty or ends in LF

  HereDocumentCopy(TextWriter& writer, std::string_view file_name)
      : output(writer), name(file_name), marker_text(end_marker(file_name, Marker::primary)) {}

  // Closes the here-document in force and opens one that appends with the
  // other marker; the caller then writes the line that equalled the old marker.
  void change_marker() {
    output.write(marker_text);
    output.write("\n");
    marker = marker == Marker::primary ? Marker::alternate : Marker::primary;
    output.write(here_document_line(name, Redirect::append, marker));
    marker_text = end_marker(name, marker);
  }

  // Settles a held line start: `is_marker` tells whether the line turned out
  // to equal the marker in force.
  void release_held(bool is_marker) {
    std::string text = marker_text.substr(0, held);
    held = 0;
    if (is_marker) change_marker();
    output.write(text);
  }

  // The next offset at or after from where a line starts with marker_lead.
  std::size_t next_candidate(std::string_view text, std::size_t from) const {
    while (from < text.size()) {
      const void* found = std::memchr(text.data() + from, marker_lead, text.size() - from);
      if (found == nullptr) break;
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      if (at == 0 ? at_line_start : text[at - 1] == '\n') return at;
      from = at + 1;
    }
    return std::string_view::npos;
  }

  // Writes one buffer of text, holding back a line start that may yet prove
  // to be the marker.
  void copy_buffer(std::string_view text) {
    std::size_t written = 0;  // text[0, written) is written (or held)
    std::size_t from = 0;     // where to look for the next candidate line
    if (held != 0) {
      std::size_t needed = marker_text.size() - held;
      std::size_t present = std::min(needed, text.size());
      if (std::memcmp(text.data(), marker_text.data() + held, present) != 0) {
        release_held(false);
      } else if (present < needed || text.size() == needed) {
        held += present;  // still undecided: the next buffer tells
        at_line_start = false;
        return;
      } else {
        release_held(text[needed] == '\n');
        from = needed;
      }
    }
    for (;;) {
      std::size_t at = next_candidate(text, from);
      if (at == std::string_view::npos) break;
      std::size_t rest = text.size() - at;
      const std::size_t marker_size = marker_text.size();  // changes with the marker
      if (std::memcmp(text.data() + at, marker_text.data(), std::min(rest, marker_size)) == 0) {
        if (rest <= marker_size) {
          output.write(text.substr(written, at - written));
          held = rest;
          at_line_start = false;
          return;
        }
        if (text[at + marker_size] == '\n') {
          output.write(text.substr(written, at - written));
          change_marker();
          written = at;  // the line itself is text of the new here-document
          from = at + marker_size + 1;
          continue;
        }
      }
      from = at + 1;
    }
    output.write(text.substr(written));
    at_line_start = text.back() == '\n';
  }

  // After the last buffer: settles a held line (the end of the text ends it)
  // and writes the line end and end-marker line that close the section.
  void finish() {
    if (held != 0) release_held(held == marker_text.size());
    if (!at_line_start) output.write("\n");
    output.write(marker_text);
    output.write("\n");
  }
};

}  // namespace

CopyResult copy_text(TextReader& input, TextWriter& output, std::string_view name) {
  HereDocumentCopy copy(output, name);
  for (;;) {
    std::string_view text = input.peek();
    if (text.empty()) break;
    copy.copy_buffer(text);
    input.consume(text.size());
    if (output.failed()) return CopyResult::write_error;
  }
  if (input.failed()) return CopyResult::read_error;
  copy.finish();
  return output.failed() ? CopyResult::write_error : CopyResult::copied;
}

}  // namespace shellwrap
